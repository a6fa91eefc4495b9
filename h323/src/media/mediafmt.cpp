// OpalMediaFormat and its registry of formats by name.
#include <h323/mediafmt.h>

#include <mutex>
#include <vector>

namespace {

// The registered formats as values, with the object that registered each (which removes its
// entry when it is destroyed).
struct FormatRegistry {
  // owner lets the destructor find the entry it added; format is a value copy, so look-ups never
  // read through the pointer.
  struct Entry {
    const OpalMediaFormat* owner;
    OpalMediaFormat format;
  };
  std::mutex mutex;
  std::vector<Entry> entries;
};

// Constructed on first use, so it exists before any format registers, whatever the order of static
// construction.
FormatRegistry& Registry()
{
  static FormatRegistry registry;
  return registry;
}

// The stack's own formats, registered on the first look-up so that they exist whatever the
// order of static construction in the program.
void EnsureStackFormats()
{
  // The array is built once, on the first call; each element's constructor registers it and the
  // elements last until program exit, which keeps their entries. The cast only marks the array as
  // used.
  static const OpalMediaFormat formats[] = {
      {OPAL_G711_ULAW_64K, OpalMediaFormat::DefaultAudioSessionID, 0, TRUE, 64000, 8, 8,
       OpalMediaFormat::AudioTimeUnits},
      {OPAL_G711_ALAW_64K, OpalMediaFormat::DefaultAudioSessionID, 8, TRUE, 64000, 8, 8,
       OpalMediaFormat::AudioTimeUnits},
      {OPAL_G726_16K, OpalMediaFormat::DefaultAudioSessionID, 96, TRUE, 16000, 2, 8, OpalMediaFormat::AudioTimeUnits},
      {OPAL_G726_24K, OpalMediaFormat::DefaultAudioSessionID, 97, TRUE, 24000, 3, 8, OpalMediaFormat::AudioTimeUnits},
      {OPAL_G726_32K, OpalMediaFormat::DefaultAudioSessionID, 98, TRUE, 32000, 4, 8, OpalMediaFormat::AudioTimeUnits},
      {OPAL_G726_40K, OpalMediaFormat::DefaultAudioSessionID, 99, TRUE, 40000, 5, 8, OpalMediaFormat::AudioTimeUnits},
      {OPAL_G729A, OpalMediaFormat::DefaultAudioSessionID, 18, TRUE, 8000, 10, 80, OpalMediaFormat::AudioTimeUnits},
  };
  (void)formats;
}

}  // namespace

// A null or empty name returns at once without a look-up. Otherwise the first entry with the same
// name is copied by value; an unknown name leaves this object as it was default-built.
OpalMediaFormat::OpalMediaFormat(const char* wanted)
{
  if (wanted == nullptr || *wanted == '\0')
    return;
  EnsureStackFormats();
  FormatRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (const auto& entry : registry.entries) {
    if (entry.format.name == wanted) {
      *this = entry.format;
      return;
    }
  }
}

// The first definition of a name wins: a later one with the same name is not added and stays
// unregistered, so destroying it leaves the registry alone.
OpalMediaFormat::OpalMediaFormat(const char* n, unsigned sid, BYTE pt, BOOL jitter, unsigned bw, PINDEX fs, unsigned ft,
                                 unsigned tu)
    : name(n),
      defaultSessionID(sid),
      rtpPayloadType(pt),
      needsJitterBuffer(jitter),
      bandwidth(bw),
      frameSize(fs),
      frameTime(ft),
      timeUnits(tu)
{
  if (name.IsEmpty())
    return;
  FormatRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (const auto& entry : registry.entries)
    if (entry.format.name == name)
      return;
  // The registry stores a copy made at this point; later changes to this object do not reach it.
  registry.entries.push_back({this, *this});
  registered = TRUE;
}

// registered is not copied, so destroying a copy never removes the original's entry.
OpalMediaFormat::OpalMediaFormat(const OpalMediaFormat& other)
    : PObject(other),
      name(other.name),
      defaultSessionID(other.defaultSessionID),
      rtpPayloadType(other.rtpPayloadType),
      needsJitterBuffer(other.needsJitterBuffer),
      bandwidth(other.bandwidth),
      frameSize(other.frameSize),
      frameTime(other.frameTime),
      timeUnits(other.timeUnits)
{}

OpalMediaFormat& OpalMediaFormat::operator=(const OpalMediaFormat& other)
{
  // A registered definition keeps its registration; only the values are copied.
  name = other.name;
  defaultSessionID = other.defaultSessionID;
  rtpPayloadType = other.rtpPayloadType;
  needsJitterBuffer = other.needsJitterBuffer;
  bandwidth = other.bandwidth;
  frameSize = other.frameSize;
  frameTime = other.frameTime;
  timeUnits = other.timeUnits;
  return *this;
}

// Only the entry this object added is removed; unregistered objects skip the lock entirely.
OpalMediaFormat::~OpalMediaFormat()
{
  if (!registered)
    return;
  FormatRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (auto it = registry.entries.begin(); it != registry.entries.end(); ++it) {
    if (it->owner == this) {
      registry.entries.erase(it);
      break;
    }
  }
}

// EnsureStackFormats runs first, so the stack's formats are listed even if nothing else has
// registered yet.
PStringList OpalMediaFormat::GetRegisteredNames()
{
  EnsureStackFormats();
  FormatRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  PStringList names;
  for (const auto& entry : registry.entries)
    names.AppendString(entry.format.name);
  return names;
}
