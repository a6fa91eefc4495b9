// The registry of capability makers by name, and the stack's own registrations.
#include <h323/h323caps.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// Shared by every registration: entries holds pointers the list does not own, and the mutex guards
// them for the constructor, the destructor and the look-ups.
struct RegistrationList {
  std::mutex mutex;
  std::vector<const H323CapabilityRegistration *> entries;  // in registration order
};

RegistrationList &Registrations()
{
  // A function-local static, so the list is built on first use, even when a registration is
  // constructed during static initialisation before anything else has touched it.
  static RegistrationList list;
  return list;
}

// Adapts any callable taking an H323EndPoint to a registration; Create hands back whatever the
// callable returns.
template <class Maker>
class StackRegistration : public H323CapabilityRegistration {
 public:
  StackRegistration(const char *name, Maker maker) : H323CapabilityRegistration(name), make(maker) {}
  H323Capability *Create(H323EndPoint &ep) const override { return make(ep); }

 private:
  Maker make;
};

template <class Maker>
std::unique_ptr<H323CapabilityRegistration> Register(const char *name, Maker maker)
{
  // Building the object registers it through the base constructor, and destroying the returned
  // pointer unregisters it again.
  return std::make_unique<StackRegistration<Maker>>(name, maker);
}

std::vector<std::unique_ptr<H323CapabilityRegistration>> MakeStackRegistrations()
{
  // The push order here is the order in which these names appear in GetRegisteredNames and so the
  // order AddAllCapabilities adds them.
  std::vector<std::unique_ptr<H323CapabilityRegistration>> made;
  made.push_back(Register("G.711-ALaw-64k{sw}", [](H323EndPoint &) -> H323Capability * {
    return new H323_G711Capability(H323_G711Capability::ALaw);
  }));
  made.push_back(Register("G.711-uLaw-64k{sw}", [](H323EndPoint &) -> H323Capability * {
    return new H323_G711Capability(H323_G711Capability::muLaw);
  }));
  made.push_back(Register("G.726-16k{sw}", [](H323EndPoint &ep) -> H323Capability * {
    return new H323_G726_Capability(ep, H323_G726_Capability::e_16k);
  }));
  made.push_back(Register("G.726-24k{sw}", [](H323EndPoint &ep) -> H323Capability * {
    return new H323_G726_Capability(ep, H323_G726_Capability::e_24k);
  }));
  made.push_back(Register("G.726-32k{sw}", [](H323EndPoint &ep) -> H323Capability * {
    return new H323_G726_Capability(ep, H323_G726_Capability::e_32k);
  }));
  made.push_back(Register("G.726-40k{sw}", [](H323EndPoint &ep) -> H323Capability * {
    return new H323_G726_Capability(ep, H323_G726_Capability::e_40k);
  }));
  for (auto type : {H323_UserInputCapability::BasicString, H323_UserInputCapability::IA5String,
                    H323_UserInputCapability::GeneralString, H323_UserInputCapability::SignalToneH245,
                    H323_UserInputCapability::HookFlashH245}) {
    // The name comes from a temporary capability of the same type, so the registered name always
    // equals what the created capability reports as its format name.
    PString name = H323_UserInputCapability(type).GetFormatName();
    made.push_back(
        Register(name, [type](H323EndPoint &) -> H323Capability * { return new H323_UserInputCapability(type); }));
  }
  return made;
}

// The stack's capabilities, registered on the first look-up (whatever the order in which
// static objects of the program are made) and removed again at exit, before the registry.
void EnsureStackRegistrations()
{
  // Touching the list first makes it finish construction before the vector below; statics are
  // destroyed in reverse order, so the vector's registrations unregister while the list still
  // exists.
  Registrations();
  // Initialised once, and thread-safely, by the language rules for local statics; later calls do
  // nothing.
  static const std::vector<std::unique_ptr<H323CapabilityRegistration>> stackRegistrations = MakeStackRegistrations();
  (void)stackRegistrations;
}

}  // namespace

H323CapabilityRegistration::H323CapabilityRegistration(const char *registrationName) : name(registrationName)
{
  RegistrationList &list = Registrations();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.entries.push_back(this);
}

H323CapabilityRegistration::~H323CapabilityRegistration()
{
  RegistrationList &list = Registrations();
  std::lock_guard<std::mutex> lock(list.mutex);
  // std::erase removes every entry equal to this pointer, so a destroyed registration can no
  // longer be found.
  std::erase(list.entries, this);
}

PStringList H323CapabilityRegistration::GetRegisteredNames()
{
  EnsureStackRegistrations();
  RegistrationList &list = Registrations();
  std::lock_guard<std::mutex> lock(list.mutex);
  PStringList names;
  // A name registered more than once is listed once, at its first position; GetStringsIndex gives
  // P_MAX_INDEX when the name is not yet present.
  for (const H323CapabilityRegistration *entry : list.entries)
    if (names.GetStringsIndex(entry->name) == P_MAX_INDEX)
      names.AppendString(entry->name);
  return names;
}

const H323CapabilityRegistration *H323CapabilityRegistration::Find(const PString &wanted)
{
  EnsureStackRegistrations();
  RegistrationList &list = Registrations();
  std::lock_guard<std::mutex> lock(list.mutex);
  // The earliest registration with the name wins, so a later duplicate is never returned; the
  // pointer stays usable only while that registration lives.
  for (const H323CapabilityRegistration *entry : list.entries)
    if (entry->name == wanted)
      return entry;
  return nullptr;
}

// Only '*' is special, matching any run of characters including none; the comparison is
// case-sensitive. Example: text "ab", pattern "*b": the star records resume at 'a', 'b' fails
// against 'a', so the star takes one more character, resume moves to 'b', the 'b's match and the
// pattern ends, giving TRUE.
BOOL H323CapabilityRegistration::MatchWildcard(const PString &text, const PString &pattern)
{
  // Iterative glob with backtracking to the last '*'.
  const char *t = text.c_str();
  const char *p = pattern.c_str();
  const char *star = nullptr;
  const char *resume = nullptr;
  while (*t != '\0') {
    if (*p == '*') {
      star = p++;
      resume = t;
    } else if (*p == *t) {
      ++p;
      ++t;
    } else if (star != nullptr) {
      p = star + 1;
      t = ++resume;
    } else
      return FALSE;
  }
  // Trailing stars can match the empty rest of the text, so "G.711*" matches "G.711".
  while (*p == '*')
    ++p;
  return *p == '\0';
}

H323Capability *H323Capability::Create(H323EndPoint &ep, const PString &name)
{
  const H323CapabilityRegistration *registration = H323CapabilityRegistration::Find(name);
  // Unknown names give nullptr instead of a capability.
  return registration != nullptr ? registration->Create(ep) : nullptr;
}
