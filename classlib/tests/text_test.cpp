// Class information, strings, containers, file paths and time values.
#include <ptlib/pfilepath.h>
#include <ptlib/pstring.h>
#include <ptlib/ptime.h>

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <sstream>
#include <string>
#include <unordered_set>

namespace {

// --- class information ---------------------------------------------------------------------

class Animal : public PObject {
  // Animal, Bird and Sparrow build the chain Sparrow, Bird, Animal, PObject that the tests below
  // walk.
  PCLASSINFO(Animal, PObject);
};

class Bird : public Animal {
  PCLASSINFO(Bird, Animal);
};

class Sparrow : public Bird {
  PCLASSINFO(Sparrow, Bird);
};

TEST(ClassInfo, NamesTheClassAndItsAncestors)
{
  Sparrow sparrow;
  const PObject &object = sparrow;
  EXPECT_STREQ(object.GetClass(), "Sparrow");
  // GetClass(n) steps n ancestors up. Stepping past PObject gives an empty string, not a null
  // pointer.
  EXPECT_STREQ(object.GetClass(0), "Sparrow");
  EXPECT_STREQ(object.GetClass(1), "Bird");
  EXPECT_STREQ(object.GetClass(2), "Animal");
  EXPECT_STREQ(object.GetClass(3), "PObject");
  EXPECT_STREQ(object.GetClass(4), "");
  // Class() gives the name without needing an object.
  EXPECT_STREQ(Sparrow::Class(), "Sparrow");
}

TEST(ClassInfo, DescendantTestWalksTheWholeChain)
{
  Sparrow sparrow;
  Bird bird;
  const PObject &s = sparrow;
  const PObject &b = bird;
  for (const char *name : {"Sparrow", "Bird", "Animal", "PObject"})
    EXPECT_TRUE(s.IsDescendant(name)) << name;
  EXPECT_FALSE(s.IsDescendant("PString"));
  // A null name is answered false rather than dereferenced.
  EXPECT_FALSE(s.IsDescendant(nullptr));
  // The descendant test looks only upwards: a Bird is not a Sparrow.
  EXPECT_FALSE(b.IsDescendant("Sparrow"));
  EXPECT_TRUE(b.IsDescendant("Animal"));

  EXPECT_TRUE(s.IsClass("Sparrow"));
  EXPECT_FALSE(s.IsClass("Bird"));  // only the object's own class
}

TEST(ClassInfo, LibraryClassesCarryTheirNames)
{
  PCaselessString caseless("x");
  PFilePath path("/a");
  // Step 1 above PCaselessString is PString.
  EXPECT_STREQ(caseless.GetClass(1), "PString");
  EXPECT_TRUE(path.IsDescendant("PString"));
  EXPECT_TRUE(PStringList().IsDescendant("PObject"));
}

// --- PString -------------------------------------------------------------------------------

TEST(PString, AssignmentFromIntegersGivesDecimalText)
{
  struct Case {
    long long value;
    const char *text;
  };
  for (const Case &c : {Case{0, "0"}, Case{7, "7"}, Case{-1, "-1"}, Case{-42, "-42"}, Case{INT_MAX, "2147483647"},
                        Case{INT_MIN, "-2147483648"}}) {
    PString s("old");
    // Cast to int so the int assignment is the one used. The old text is replaced, not appended
    // to.
    s = static_cast<int>(c.value);
    EXPECT_EQ(s, c.text) << c.value;
  }
  PString s;
  // LLONG_MIN has no positive counterpart in long long, so its digits must come out without
  // negating it first.
  s = LLONG_MIN;
  EXPECT_EQ(s, "-9223372036854775808");
  // 4000000000 is above INT_MAX, so it must print as unsigned rather than as a negative number.
  s = 4000000000u;
  EXPECT_EQ(s, "4000000000");
  s = static_cast<short>(-5);
  EXPECT_EQ(s, "-5");
}

TEST(PString, MidLeftRightClipToTheString)
{
  const PString s("hello");
  struct Case {
    PINDEX start, count;
    const char *expected;
  };
  // A start past the end, or a count of zero or below, gives empty. A negative start counts from 0
  // and shortens the count: (-2, 4) keeps 4 - 2 = 2 bytes, "he", and (-10, 3) keeps none. Two
  // P_MAX_INDEX values give empty.
  for (const Case &c : {Case{1, 3, "ell"}, Case{1, P_MAX_INDEX, "ello"}, Case{0, 5, "hello"}, Case{4, 10, "o"},
                        Case{5, 1, ""}, Case{10, 2, ""}, Case{2, 0, ""}, Case{2, -1, ""}, Case{-2, 4, "he"},
                        Case{-10, 3, ""}, Case{P_MAX_INDEX, P_MAX_INDEX, ""}})
    EXPECT_EQ(s.Mid(c.start, c.count), c.expected) << c.start << "," << c.count;
  // With one argument, Mid runs to the end.
  EXPECT_EQ(s.Mid(3), "lo");

  EXPECT_EQ(s.Left(2), "he");
  EXPECT_EQ(s.Left(0), "");
  // Negative lengths give empty, and lengths beyond the string give all of it.
  EXPECT_EQ(s.Left(-1), "");
  EXPECT_EQ(s.Left(99), "hello");
  EXPECT_EQ(s.Right(2), "lo");
  EXPECT_EQ(s.Right(-3), "");
  EXPECT_EQ(s.Right(99), "hello");
}

TEST(PString, FindReportsAbsenceAsMaxIndex)
{
  const PString s("hello world");
  EXPECT_EQ(s.Find('l'), 2);
  EXPECT_EQ(s.Find('l', 3), 3);
  // Searching from 4, the next 'l' is the one in "world", at 9.
  EXPECT_EQ(s.Find('l', 4), 9);
  EXPECT_EQ(s.Find('z'), P_MAX_INDEX);
  EXPECT_EQ(s.Find("wor"), 6);
  EXPECT_EQ(s.Find("o", 5), 7);
  EXPECT_EQ(s.Find("xyz"), P_MAX_INDEX);
  // An empty or null needle counts as absent, not as found at 0.
  EXPECT_EQ(s.Find(""), P_MAX_INDEX);
  EXPECT_EQ(s.Find(static_cast<const char *>(nullptr)), P_MAX_INDEX);
  EXPECT_EQ(s.Find('h', 100), P_MAX_INDEX);
  // A negative start is treated as 0.
  EXPECT_EQ(s.Find('h', -5), 0);
  EXPECT_EQ(s.FindLast('o'), 7);
  // The first position of any listed byte wins: 'w' at 6 comes before 'd' at 10.
  EXPECT_EQ(s.FindOneOf("wd"), 6);
  EXPECT_EQ(PString().Find('a'), P_MAX_INDEX);
}

TEST(PString, TrimRemovesAsciiWhitespaceOnly)
{
  EXPECT_EQ(PString("  a b \t\r\n").Trim(), "a b");
  EXPECT_EQ(PString(" \t ").Trim(), "");
  EXPECT_EQ(PString("").Trim(), "");
  EXPECT_EQ(PString("  x ").LeftTrim(), "x ");
  EXPECT_EQ(PString("  x ").RightTrim(), "  x");
  // The GBK ideographic space (A1 A1) is text, not whitespace.
  EXPECT_EQ(PString("\xA1\xA1x\xA1\xA1").Trim(), "\xA1\xA1x\xA1\xA1");
}

TEST(PString, AsIntegerParsesLeadingNumber)
{
  struct Case {
    const char *text;
    unsigned base;
    long expected;
  };
  // Leading blanks are skipped and parsing stops at the first byte that is not a digit. A "0x"
  // prefix is accepted in base 16, and values out of range clamp to LONG_MAX or LONG_MIN.
  for (const Case &c :
       {Case{"42", 10, 42}, Case{"  -17xyz", 10, -17}, Case{"+5", 10, 5}, Case{"abc", 10, 0}, Case{"", 10, 0},
        Case{"-", 10, 0}, Case{"12.7", 10, 12}, Case{"ff", 16, 255}, Case{"0x1F", 16, 31}, Case{"101", 2, 5},
        Case{"99999999999999999999", 10, LONG_MAX}, Case{"-99999999999999999999", 10, LONG_MIN}})
    EXPECT_EQ(PString(c.text).AsInteger(c.base), c.expected) << c.text;

  EXPECT_EQ(PString("4294967295").AsUnsigned(), 4294967295ul);
  // A negative text gives 0 rather than wrapping.
  EXPECT_EQ(PString("-5").AsUnsigned(), 0ul);
  EXPECT_EQ(PString("-9000000000").AsInt64(), -9000000000ll);
  EXPECT_DOUBLE_EQ(PString("3.25").AsReal(), 3.25);
  EXPECT_DOUBLE_EQ(PString(" -1e3").AsReal(), -1000.0);
  EXPECT_DOUBLE_EQ(PString("x").AsReal(), 0.0);
}

TEST(PString, KeepsEveryByteUnchanged)
{
  // GBK "中文" with an embedded NUL and bytes of every range.
  const char raw[] = "\xD6\xD0\xCE\xC4\0\x01\x7F\x80\xFF";
  // The length form keeps the embedded NUL. sizeof - 1 drops only the literal's terminator,
  // leaving 9 bytes.
  PString s(raw, sizeof(raw) - 1);
  EXPECT_EQ(s.GetLength(), 9);
  EXPECT_EQ(s.str(), std::string(raw, sizeof(raw) - 1));
  PString copy = s;
  copy += "!";
  EXPECT_EQ(copy.GetLength(), 10);
  EXPECT_EQ(copy.Left(9).str(), s.str());
  // Equality uses the full length, so the 4 bytes before the NUL do not match the 9-byte string.
  EXPECT_NE(s, PString("\xD6\xD0\xCE\xC4"));  // the bytes after the NUL count

  std::ostringstream out;
  // The stream receives all 9 bytes, NUL included.
  out << s;
  EXPECT_EQ(out.str(), s.str());

  // Case changes leave GBK characters whole, even where a second byte looks like a letter.
  PString mixed("ab\x81\x61z\xD6\xD0");
  // The 0x61 after 0x81 stays as it is, while the lone a, b and z become capitals.
  EXPECT_EQ(mixed.ToUpper(), "AB\x81\x61Z\xD6\xD0");
  EXPECT_EQ(PString("AB\x81\x41").ToLower(), "ab\x81\x41");
}

TEST(PString, ComparesBytewise)
{
  PString abc("abc");
  EXPECT_TRUE(abc == "abc");
  EXPECT_TRUE("abc" == abc);
  EXPECT_TRUE(abc == PString("abc"));
  EXPECT_TRUE(abc != "ABC");
  EXPECT_TRUE(abc < "abd");
  // A proper prefix sorts first.
  EXPECT_TRUE(abc < "abca");
  EXPECT_TRUE("abb" < abc);
  EXPECT_TRUE(abc >= "abc");
  // Bytes compare as unsigned: 0x80 is above 'a' (0x61).
  EXPECT_TRUE(PString("\x80") > "a");  // high bytes sort after ASCII
  EXPECT_TRUE(PString() == "");
  // A null pointer compares equal to an empty string.
  EXPECT_TRUE(PString() == static_cast<const char *>(nullptr));
  EXPECT_TRUE(abc == std::string("abc"));

  std::map<PString, int> byName{{"b", 2}, {"a", 1}};
  // The map orders by PString's operator<, so "a" comes first. The unordered_set needs a std::hash
  // for PString.
  EXPECT_EQ(byName.begin()->second, 1);
  std::unordered_set<PString> names{"x", "y"};
  EXPECT_EQ(names.count("x"), 1u);
}

TEST(PString, CaselessStringIgnoresAsciiCaseOnly)
{
  PCaselessString word("Hello");
  EXPECT_TRUE(word == "hELLO");
  EXPECT_TRUE(word == PString("HELLO"));
  // 'l' < 'p' at index 3, regardless of the capital H.
  EXPECT_TRUE(word < "help");
  EXPECT_FALSE(PCaselessString("\x81\x41") == "\x81\x61");  // two different GBK characters
  // EXPECT_EQ goes through the caseless comparison, while str() exposes the stored bytes.
  EXPECT_EQ(word, "hello");
  EXPECT_EQ(word.str(), "Hello");  // the bytes stay as given
}

TEST(PString, FormatsAndJoins)
{
  // %05.1f pads 2.25 to five characters with zeros. 2.25 is exact in binary, and the C library
  // rounds that tie to 2.2.
  EXPECT_EQ(psprintf("%d-%s-%05.1f", -3, "x", 2.25), "-3-x-002.2");
  EXPECT_EQ(PString::psprintf("%u", 7u), "7");
  std::string longText(1000, 'a');
  // 1000 bytes plus the two angle brackets make 1002.
  EXPECT_EQ(psprintf("<%s>", longText.c_str()).GetLength(), 1002);
  PString s("n=");
  // sprintf appends and returns the string, so the calls chain.
  s.sprintf("%d", 5).sprintf("%s", "!");
  EXPECT_EQ(s, "n=5!");

  // & joins with one space, but adds none when either side is empty.
  EXPECT_EQ(PString("a") & "b", "a b");
  EXPECT_EQ(PString("") & "b", "b");
  EXPECT_EQ(PString("a") & PString(), "a");
  EXPECT_EQ(PString("a") + 'b' + "c" + PString("d"), "abcd");
}

TEST(PString, TokeniseAndLines)
{
  // TRUE keeps empty tokens: the leading comma and the ",," each give one, for 4 in all.
  PStringArray each = PString(",a,,b").Tokenise(",", TRUE);
  ASSERT_EQ(each.GetSize(), 4);
  EXPECT_EQ(each[0], "");
  EXPECT_EQ(each[1], "a");
  EXPECT_EQ(each[2], "");
  EXPECT_EQ(each[3], "b");

  // FALSE merges runs of delimiters and drops the empty ends.
  PStringArray runs = PString("  a \t b  ").Tokenise(" \t", FALSE);
  ASSERT_EQ(runs.GetSize(), 2);
  EXPECT_EQ(runs[0], "a");
  EXPECT_EQ(runs[1], "b");
  // An empty string gives no tokens, not one empty token.
  EXPECT_EQ(PString().Tokenise(",").GetSize(), 0);

  // "\r\n", "\n" and a lone "\r" each end a line.
  PStringArray lines = PString("one\r\ntwo\nthree\rfour").Lines();
  ASSERT_EQ(lines.GetSize(), 4);
  EXPECT_EQ(lines[3], "four");
}

TEST(PString, EditsInPlace)
{
  PString s("a-b-c");
  // Without the flag, only the first match is replaced.
  s.Replace("-", "+");
  EXPECT_EQ(s, "a+b-c");
  s.Replace("-", "=", TRUE);
  EXPECT_EQ(s, "a+b=c");
  // Delete(1, 2) removes "+b" from "a+b=c".
  s.Delete(1, 2);
  EXPECT_EQ(s, "a=c");
  // Splice puts "XY" in place of the single byte at index 1.
  s.Splice("XY", 1, 1);
  EXPECT_EQ(s, "aXYc");

  // Looking at the byte after the end does not lengthen a string.
  PString shortText("ab");
  // Indexing past the end reads NUL and leaves the length at 2.
  EXPECT_EQ(shortText[2], '\0');
  EXPECT_EQ(shortText[7], '\0');
  EXPECT_EQ(shortText.GetLength(), 2);
  shortText[1] = 'X';
  EXPECT_EQ(shortText, "aX");

  PString buffer;
  // GetPointer(32) gives at least 32 writable bytes. MakeMinimumSize then sets the length from the
  // first NUL, 7 here.
  std::snprintf(buffer.GetPointer(32), 32, "%s", "written");
  buffer.MakeMinimumSize();
  EXPECT_EQ(buffer, "written");
  EXPECT_EQ(buffer.GetLength(), 7);
}

// --- containers ----------------------------------------------------------------------------

TEST(Containers, StringListKeepsOrderAndFindsEntries)
{
  PStringList list;
  // AppendString returns the new entry's index.
  EXPECT_EQ(list.AppendString("one"), 0);
  EXPECT_EQ(list.AppendString("two"), 1);
  list += "three";
  ASSERT_EQ(list.GetSize(), 3);
  EXPECT_EQ(list[2], "three");
  EXPECT_EQ(list.GetStringsIndex("two"), 1);
  EXPECT_EQ(list.GetStringsIndex("four"), P_MAX_INDEX);
  EXPECT_TRUE(list.RemoveAt(0));
  EXPECT_EQ(list[0], "two");
  // GetAt past the end gives an empty string.
  EXPECT_EQ(list.GetAt(10), "");

  PStringArray array;
  // Assigning through index 2 grows the array to 3 entries, filling the gap with empty strings.
  array[2] = "c";  // grows
  EXPECT_EQ(array.GetSize(), 3);
  EXPECT_EQ(array[0], "");
  array.SetSize(1);
  EXPECT_EQ(array.GetSize(), 1);
}

TEST(Containers, ByteArrayGrowsWithZeros)
{
  PBYTEArray bytes;
  // GetPointer(4) sizes the array to 4 bytes and returns writable storage.
  BYTE *p = bytes.GetPointer(4);
  ASSERT_EQ(bytes.GetSize(), 4);
  p[3] = 0xAB;
  EXPECT_EQ(bytes[3], 0xAB);
  EXPECT_EQ(bytes[0], 0);
  // Growing keeps the existing bytes and zero-fills the new ones.
  bytes.SetSize(6);
  EXPECT_EQ(bytes[5], 0);
  EXPECT_EQ(bytes[3], 0xAB);
  EXPECT_EQ(bytes[100], 0);  // const read beyond the end
  const BYTE raw[] = {1, 2};
  EXPECT_TRUE(PBYTEArray(raw, 2) == PBYTEArray(raw, 2));
  // Arrays with the same leading bytes but different sizes are unequal.
  EXPECT_FALSE(PBYTEArray(raw, 2) == PBYTEArray(raw, 1));
}

// --- PFilePath -----------------------------------------------------------------------------

TEST(PFilePath, SplitsIntoParts)
{
  struct Case {
    const char *path;
    const char *directory;
    const char *fileName;
    const char *title;
    const char *type;
  };
  // The type starts at the last dot of the file name only. A dot in a directory is ignored, a
  // leading-dot name has no type, and a trailing '/' leaves an empty file name.
  for (const Case &c :
       {Case{"/a/b/ring.wav", "/a/b/", "ring.wav", "ring", ".wav"},
        Case{"wave/ring.wav", "wave/", "ring.wav", "ring", ".wav"}, Case{"c.tar.gz", "", "c.tar.gz", "c.tar", ".gz"},
        Case{"/a.b/c", "/a.b/", "c", "c", ""}, Case{"/home/.profile", "/home/", ".profile", ".profile", ""},
        Case{"/x/", "/x/", "", "", ""}, Case{"", "", "", "", ""}}) {
    PFilePath p(c.path);
    EXPECT_EQ(p.GetDirectory(), c.directory) << c.path;
    EXPECT_EQ(p.GetFileName(), c.fileName) << c.path;
    EXPECT_EQ(p.GetTitle(), c.title) << c.path;
    EXPECT_EQ(p.GetType(), c.type) << c.path;
    // In every case, directory plus file name gives back the original path.
    EXPECT_EQ(p.GetDirectory() + p.GetFileName(), c.path);
  }
  PFilePath p("/a/ring.wav");
  // The type is given without its dot, and ".ogg" replaces ".wav".
  p.SetType("ogg");
  EXPECT_EQ(p, "/a/ring.ogg");
}

// --- PTimeInterval and PTime ---------------------------------------------------------------

TEST(PTimeInterval, AsStringWithDefaults)
{
  struct Case {
    PInt64 ms;
    const char *text;
  };
  // Hours and minutes appear only when nonzero, and hours never wrap into days. For example,
  // 3725500 ms is 1 h 2 min 5.5 s, and 360000000 ms shows as 100 hours.
  for (const Case &c :
       {Case{5250, "5.250"}, Case{65250, "1:05.250"}, Case{3725500, "1:02:05.500"}, Case{0, "0.000"}, Case{7, "0.007"},
        Case{60000, "1:00.000"}, Case{3600000, "1:00:00.000"}, Case{59999, "59.999"}, Case{360000000, "100:00:00.000"},
        Case{-5250, "-5.250"}, Case{-65250, "-1:05.250"}, Case{-3725500, "-1:02:05.500"}})
    EXPECT_EQ(PTimeInterval(c.ms).AsString(), c.text) << c.ms;
}

TEST(PTimeInterval, AsStringWithOtherDecimalsFormatsAndWidths)
{
  PTimeInterval t(65257);
  EXPECT_EQ(t.AsString(0), "1:05");
  EXPECT_EQ(t.AsString(1), "1:05.2");  // cut, not rounded: a clock never runs ahead
  EXPECT_EQ(t.AsString(2), "1:05.25");
  EXPECT_EQ(t.AsString(9), "1:05.257");  // milliseconds are all there is
  // A negative count of decimals acts like 0.
  EXPECT_EQ(t.AsString(-1), "1:05");
  // SecondsOnly shows 65257 ms as seconds alone.
  EXPECT_EQ(t.AsString(3, PTimeInterval::SecondsOnly), "65.257");
  // The arguments are ms, s, min, h, days: 0, 4, 3, 2, 1. Without IncludeDays the same value shows
  // 24 + 2 = 26 hours.
  EXPECT_EQ(PTimeInterval(0, 4, 3, 2, 1).AsString(3, PTimeInterval::IncludeDays), "1d 02:03:04.000");
  EXPECT_EQ(PTimeInterval(0, 4, 3, 2, 1).AsString(0), "26:03:04");
  EXPECT_EQ(PTimeInterval(5250).AsString(3, PTimeInterval::IncludeDays), "5.250");
  // Width 8 pads "5.250" on the left with three spaces. A narrower width does not cut the text.
  EXPECT_EQ(PTimeInterval(5250).AsString(3, PTimeInterval::NormalFormat, 8), "   5.250");
  EXPECT_EQ(PTimeInterval(65250).AsString(3, PTimeInterval::NormalFormat, 2), "1:05.250");
}

TEST(PTimeInterval, ArithmeticAndParts)
{
  // 500 ms + 2 s + 1 min = 62500 ms. GetSeconds truncates this to 62.
  PTimeInterval t(500, 2, 1);  // 1 min 2.5 s
  EXPECT_EQ(t.GetMilliSeconds(), 62500);
  EXPECT_EQ(t.GetSeconds(), 62);
  EXPECT_EQ(t.GetMinutes(), 1);
  EXPECT_EQ((t + 500).GetMilliSeconds(), 63000);
  EXPECT_EQ((t - PTimeInterval(62500)).GetMilliSeconds(), 0);
  EXPECT_EQ((t * 2).GetMilliSeconds(), 125000);
  EXPECT_TRUE(t > 62000);
  EXPECT_TRUE(PTimeInterval(3) < t);
  EXPECT_EQ(PMaxTimeInterval.GetMilliSeconds(), 0x7fffffff);
  // A negative interval gives 0 from the unsigned GetInterval.
  EXPECT_EQ(PTimeInterval(-5).GetInterval(), 0u);
}

TEST(PTime, ZeroTimeIsInvalidAndDifferencesAreIntervals)
{
  EXPECT_FALSE(PTime(0).IsValid());
  PTime now;
  EXPECT_TRUE(now.IsValid());
  EXPECT_GT(now.GetTimeInSeconds(), 1600000000);

  // Arguments are seconds and microseconds: 1065.5 s - 1000.25 s = 65.25 s = 65250 ms.
  PTime start(1000, 250000);
  PTime end(1065, 500000);
  EXPECT_EQ((end - start).GetMilliSeconds(), 65250);
  EXPECT_EQ((end - start).AsString(), "1:05.250");
  EXPECT_TRUE(start < end);
  EXPECT_EQ(start + PTimeInterval(65250), end);

  // 86400 + 3661 s is one day plus 1 h 1 min 1 s after the epoch. UTC keeps the local zone out of
  // the result.
  EXPECT_EQ(PTime(86400 + 3661).AsString("%Y-%m-%d %H:%M:%S", PTime::UTC), "1970-01-02 01:01:01");
}

}  // namespace
