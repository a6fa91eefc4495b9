// The process object: one per program, made here once for the whole test program.
#include <ptlib.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Its names and version (2.3, beta, build 4) are what the tests below check.
class TestProcess : public PProcess {
  PCLASSINFO(TestProcess, PProcess);

 public:
  TestProcess() : PProcess("Maker", "Tester", 2, 3, BetaCode, 4) {}
  void Main() override {}
};

// Made only as a second process object, to see it rejected.
class ReleaseProcess : public PProcess {
  PCLASSINFO(ReleaseProcess, PProcess);

 public:
  ReleaseProcess() : PProcess("", "", 1, 0, ReleaseCode, 1) {}
  void Main() override {}
};

TestProcess *theProcess = nullptr;

class ProcessEnvironment : public testing::Environment {
 public:
  // Environment setup runs before any test, so every test finds the process object already made.
  void SetUp() override { theProcess = new TestProcess; }
  void TearDown() override
  {
    delete theProcess;
    theProcess = nullptr;
  }
};

// Registering from a namespace-scope initialiser adds the environment before the default test main
// starts the tests.
testing::Environment *const environment = testing::AddGlobalTestEnvironment(new ProcessEnvironment);

TEST(PProcess, IsTheOneProcessObject)
{
  ASSERT_TRUE(PProcess::IsInitialised());
  EXPECT_EQ(&PProcess::Current(), theProcess);
  EXPECT_EQ(PProcess::Current().GetName(), "Tester");
  EXPECT_EQ(PProcess::Current().GetManufacturer(), "Maker");
  // Index 1 is the parent class and 2 the grandparent, so the process object is also a PThread.
  EXPECT_STREQ(PProcess::Current().GetClass(1), "PProcess");
  EXPECT_STREQ(PProcess::Current().GetClass(2), "PThread");
  EXPECT_TRUE(PProcess::Current().IsDescendant("PThread"));
  // The file name is the test program's own executable.
  EXPECT_NE(PProcess::GetFile().GetFileName().Find("classlib_process_test"), P_MAX_INDEX);
}

TEST(PProcess, VersionTexts)
{
  // A beta version reads major.minor, "beta" and build; with FALSE the build part is left out.
  EXPECT_EQ(theProcess->GetVersion(), "2.3beta4");
  EXPECT_EQ(theProcess->GetVersion(FALSE), "2.3");
}

TEST(PProcess, StandsForTheThreadThatMadeIt)
{
  EXPECT_EQ(PThread::Current(), theProcess);
  PThread *other = nullptr;
  // A thread started with std::thread still gets a PThread of its own, different from the process
  // object.
  std::thread([&] { other = PThread::Current(); }).join();
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, theProcess);
}

TEST(PProcess, ASecondProcessObjectIsReportedAndIgnored)
{
  testing::internal::CaptureStderr();
  {
    ReleaseProcess second;
    // A release version is written with dots: "1.0.1".
    EXPECT_EQ(second.GetVersion(), "1.0.1");
    EXPECT_EQ(&PProcess::Current(), theProcess);
  }
  std::string output = testing::internal::GetCapturedStderr();
  // Making the second object prints an assertion message naming PProcess to stderr.
  EXPECT_NE(output.find("Assertion fail"), std::string::npos) << output;
  EXPECT_NE(output.find("PProcess"), std::string::npos) << output;
  // The first one stays the process object after the second is gone.
  EXPECT_TRUE(PProcess::IsInitialised());
  EXPECT_EQ(&PProcess::Current(), theProcess);
  EXPECT_EQ(PThread::Current(), theProcess);
}

TEST(PAssert, ReportsAndYieldsTheCondition)
{
  testing::internal::CaptureStderr();
  BOOL passed = PAssert(1 + 1 == 2, "not shown");
  BOOL failed = PAssert(1 + 1 == 3, "arithmetic is broken");
  PAssertAlways(PInvalidParameter);
  int target = 0;
  int evaluations = 0;
  // The counter proves PAssertNULL evaluates its argument only once.
  auto pointerTo = [&](int *p) {
    ++evaluations;
    return p;
  };
  EXPECT_EQ(PAssertNULL(pointerTo(&target)), &target);
  EXPECT_EQ(evaluations, 1);
  // A null argument is reported and then returned as it is.
  EXPECT_EQ(PAssertNULL(static_cast<int *>(nullptr)), nullptr);
  std::string output = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(passed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(output.find("not shown"), std::string::npos);
  EXPECT_NE(output.find("process_test.cpp"), std::string::npos) << output;
  EXPECT_NE(output.find("arithmetic is broken"), std::string::npos) << output;
  EXPECT_NE(output.find("Invalid parameter"), std::string::npos) << output;
  EXPECT_NE(output.find("Null pointer reference"), std::string::npos) << output;
}

}  // namespace
