#pragma once
// How the program ends when it must end as the system's own programs do: by
// a signal on POSIX, quietly with status 1 where there are no such signals
// (Windows).

namespace tonerender {

// The run ends by `signal`, saying nothing, as if its default had ended it:
// what the parent (a shell, a pipeline) expects of a process the signal
// stopped.
[[noreturn]] void EndBySignal(int signal);

// The output's reader went away before the end: the run ends as a writer in a
// pipeline does then, saying nothing (by SIGPIPE on POSIX).
[[noreturn]] void EndAsReaderLeft();

}  // namespace tonerender
