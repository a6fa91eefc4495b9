// The process object: the program's one PProcess, made before any object that needs it
// (the protocol stack's objects among them), and living until the program ends.
//
// It stands for the thread that made it (PThread::Current() on that thread gives it); its Main
// is never run by the library. A second PProcess while one exists is a programming error: it is
// reported by PAssert and the new object does not become the process object.
#pragma once

#include <ptlib/pfilepath.h>
#include <ptlib/pthread.h>

#include <sys/types.h>

class PProcess : public PThread {
  PCLASSINFO(PProcess, PThread);

 public:
  enum CodeStatus { AlphaCode, BetaCode, ReleaseCode };

  PProcess(const char* manufacturer = "", const char* name = "", WORD majorVersion = 1, WORD minorVersion = 0,
           CodeStatus status = ReleaseCode, WORD buildNumber = 1);
  ~PProcess() override;

  // The process object. Without one this is a programming error: it is reported and an
  // unnamed stand-in is given.
  static PProcess& Current();
  // TRUE while a process object exists.
  static BOOL IsInitialised();

  const PString& GetManufacturer() const { return manufacturer_; }
  const PString& GetName() const { return productName_; }
  // "major.minor" and, with full, the status and build: "1.0.1" (release), "1.0beta3",
  // "1.0alpha2".
  PString GetVersion(BOOL full = TRUE) const;
  WORD GetMajorVersion() const { return majorVersion_; }
  WORD GetMinorVersion() const { return minorVersion_; }
  CodeStatus GetStatus() const { return status_; }
  WORD GetBuildNumber() const { return buildNumber_; }
  // The program's executable file.
  static PFilePath GetFile();
  static pid_t GetProcessID();

 protected:
  // A process object that does not register itself (the stand-in of Current()).
  struct StandInTag {};
  explicit PProcess(StandInTag);

 private:
  PString manufacturer_;
  PString productName_;
  WORD majorVersion_;
  WORD minorVersion_;
  CodeStatus status_;
  WORD buildNumber_;
};
