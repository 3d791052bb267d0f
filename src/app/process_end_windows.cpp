#include "app/process_end.h"

#include <cstdlib>

namespace tonerender {

// Windows ends no process by a signal that its parent could tell: the run
// ends with the status of a failure (1), saying nothing. Only --play and
// --watch, which Windows has not, are stopped by a signal.
void EndBySignal(int /*signal*/) { std::_Exit(1); }

// A pipe whose reader left fails the write (ERROR_NO_DATA, EPIPE here): the
// run ends so, saying nothing, as a writer in a pipeline does.
void EndAsReaderLeft() { std::_Exit(1); }

}  // namespace tonerender
