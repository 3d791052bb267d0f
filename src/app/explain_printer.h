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

#include <optional>
#include <string>

#include "app/command_line.h"
#include "io/io_error.h"
#include "score/text.h"
#include "score/token_meanings.h"

namespace tonerender {

// Writes the explanation of `line` to `fd`, named `name` in errors. A failed
// write stops the output and is returned.
[[nodiscard]] std::optional<IoError> PrintExplanation(TextView line, bool later_lines_ignored,
                                                      ExplainFormat format, const Tables& tables, int fd,
                                                      const std::string& name);

}  // namespace tonerender
