// The process object: the program's one PProcess, its version, its executable and its id.
#include <ptlib/pprocess.h>

#include <unistd.h>

#include <atomic>
#include <climits>

namespace {

// This holds the single registered process. It is atomic so that Current and IsInitialised can be
// called from any thread.
std::atomic<PProcess *> theProcess{nullptr};

// What Current() gives when the program made no process object.
class PStandInProcess : public PProcess {
 public:
  using PProcess::PProcess;
  void Main() override {}
};

}  // namespace

PProcess::PProcess(const char *manufacturer, const char *name, WORD majorVersion, WORD minorVersion, CodeStatus status,
                   WORD buildNumber)
    : PThread(CallingThreadTag(), name != nullptr && *name != '\0' ? name : "Process"),
      manufacturer_(manufacturer),
      productName_(name),
      majorVersion_(majorVersion),
      minorVersion_(minorVersion),
      status_(status),
      buildNumber_(buildNumber)
{
  PProcess *expected = nullptr;
  // Only the first constructed process registers. A later one asserts and returns without being
  // registered or made current.
  if (!theProcess.compare_exchange_strong(expected, this)) {
    PAssertAlways("A second PProcess was made; only one may exist");
    return;
  }
  SetCurrent(this);
}

PProcess::PProcess(StandInTag)
    : PThread(CallingThreadTag(), "Process"), majorVersion_(1), minorVersion_(0), status_(ReleaseCode), buildNumber_(1)
{}

PProcess::~PProcess()
{
  PProcess *self = this;
  // Registration is cleared only if this object is the registered one, so destroying a rejected
  // second process leaves the first in place.
  theProcess.compare_exchange_strong(self, nullptr);
}

PProcess &PProcess::Current()
{
  PProcess *process = theProcess.load();
  if (process != nullptr)
    return *process;
  PAssertAlways("No PProcess object exists");
  static PStandInProcess standIn{StandInTag()};
  return standIn;
}

BOOL PProcess::IsInitialised()
{
  return theProcess.load() != nullptr;
}

PString PProcess::GetVersion(BOOL full) const
{
  PString version = PString::psprintf("%u.%u", majorVersion_, minorVersion_);
  if (full) {
    // The status picks the text placed between minor version and build. A status outside
    // AlphaCode..ReleaseCode uses the ReleaseCode text, and sprintf appends to the "major.minor"
    // already there. For example, 2.5 with the "." text and build 7 gives "2.5.7".
    static const char *const statusTexts[] = {"alpha", "beta", "."};
    version.sprintf("%s%u", statusTexts[status_ >= AlphaCode && status_ <= ReleaseCode ? status_ : ReleaseCode],
                    buildNumber_);
  }
  return version;
}

PFilePath PProcess::GetFile()
{
  char path[PATH_MAX];
  // readlink does not add a terminator, so the returned length bounds the string. A failure or an
  // empty result gives an empty path.
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return n > 0 ? PFilePath(PString(path, static_cast<PINDEX>(n))) : PFilePath();
}

pid_t PProcess::GetProcessID()
{
  return getpid();
}
