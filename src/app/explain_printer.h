#pragma once
// --explain's output: one entry per field of the score line, as the library's
// explanation gives it, then one summary. As aligned text for people, or as
// one JSON document for editors and scripts:
//
//   {"fields":[
//   {"index":0,"token":"T2","kind":"tempo","duration":2,"wholeNote":2,
//    "frequency":0,"firstSample":0,"sampleCount":0,"reason":null,
//    "reasonText":null,"zeroedBy":null,"suggestion":null},
//   ...
//   ],
//   "summary":{"fields":..,"notes":..,"silentNotes":..,"fieldsDoingNothing":..,
//    "seconds":..,"wavBytes":..,"laterLinesIgnored":false}}
//
// one field to a line. "index" and "zeroedBy" count fields from 0; the text
// counts them from 1, as people do. "reason" is the reason's stable name,
// null with "reasonText" when there is none; "zeroedBy" is null while the
// duration is not 0; "suggestion" is null when the field is no near miss.
// The entries are written as the walk reaches them, through a buffer of a
// fixed size: memory does not grow with the line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "io/io_error.h"
#include "score/text.h"
#include "score/token_meanings.h"

namespace tonerender {

// Writes the explanation of `line` to `fd`, named `name` in errors. A failed
// write stops the output and is returned. With a `heading` (the score's name,
// when several are explained), the text starts with a line "==> NAME <==" and
// ends with an empty line, and the JSON document's first key is "score",
// the name.
[[nodiscard]] std::optional<IoError> PrintExplanation(TextView line, bool later_lines_ignored,
                                                      ExplainFormat format, int fd, const std::string& name,
                                                      const std::string* heading = nullptr);

// --check's output: one line per field that has a reason (does nothing, is
// silent, or zeroes the duration), in the form editors and build logs read,
//
//   tune.txt:1:12: warning: e2: Letter case counts: written so, the field
//   does nothing. Did you mean E2? [wrong-case]
//
// (one line): the score's name as `score_name` gives it, line 1, the field's
// column counted in characters from 1 (a byte-order mark that opens the line
// takes none), the token as --explain shows it, --explain's sentence, its
// suggestion and the field that made the duration 0, and the reason's stable
// name. Sets `problems` to the number of lines. A failed write stops the
// output and is returned.
[[nodiscard]] std::optional<IoError> PrintCheck(TextView line, std::string_view score_name, int fd,
                                                const std::string& name, std::uint64_t& problems);

}  // namespace tonerender
