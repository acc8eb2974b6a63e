// A GUI program has no console for the C++ runtime's verbose terminate
// message, and the demangler behind that message is a third of each program's
// size. Nothing in the kit lets an exception escape; should one, end at once.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
