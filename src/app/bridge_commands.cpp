/*
 * Converts between scores and MIDI or ringtone data without rendering any sound. Both runs go one
 * way: the input is read, converted in memory, and then written in one go by WriteWhole. The
 * output is therefore not opened, and an existing file not emptied, until reading and conversion
 * have succeeded, and an import may even write over its own input. Failures come back as RunError
 * values for the caller to report; what is printed here is the import's report, after a successful
 * write.
 */
#include "app/bridge_commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "import/score_from_melody.h"
#include "io/descriptor_writes.h"
#include "io/file_open.h"
#include "io/unique_fd.h"
#include "midi/midi_reader.h"
#include "midi/midi_writer.h"
#include "ringtone/rtttl_reader.h"
#include "score/score_reader.h"

namespace tonerender {
namespace {

// `bytes` into the file at `name` (created or emptied), or to standard output.
std::optional<IoError> WriteWhole(const std::string& name, bool standard_output,
                                  std::span<const std::uint8_t> bytes) {
  // Stays without a descriptor for standard output, which is how the end of the function knows not
  // to close that stream.
  UniqueFd file;
  if (!standard_output) {
    file = UniqueFd(OpenEmptiedForWriting(name));
    if (!file.valid()) return IoError{name, errno};
  }
  bool wrote_any = false;
  const int error =
      WriteAllTo(standard_output ? STDOUT_FILENO : file.get(), bytes.data(), bytes.size(), wrote_any);
  if (error != 0) return IoError{name, error};
  // Some file systems report a failed write only at close, so the close is explicit and its result
  // counts as a write error.
  if (file.valid() && file.Close() != 0) return IoError{name, errno};
  return std::nullopt;
}

// Everything in the file at `name`, or on standard input.
std::variant<std::vector<std::uint8_t>, IoError> ReadWhole(const std::string& name, bool standard_input) {
  UniqueFd file;
  if (!standard_input) {
    file = UniqueFd(OpenForReading(name));
    if (!file.valid()) return IoError{name, errno};
  }
  const int fd = standard_input ? STDIN_FILENO : file.get();
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal arriving before any byte was read is no failure, so the read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return IoError{name, errno};
    if (got == 0) break;
    // A pipe may hand over fewer bytes than asked for, so just the part received is added; a read
    // of 0 bytes marks the end.
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

// Builds each line whole before handing it to stderr in one call. With `quiet` an empty summary
// prints nothing, not even the prefix.
void PrintReport(const std::string& name, const ImportReport& report, bool quiet) {
  const std::string prefix = "tonerender: " + EscapedForTerminal(name) + ": ";
  const auto put = [&prefix](const std::string& sentence) {
    const std::string line = prefix + sentence + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  };
  if (quiet) {
    const std::string summary = report.Summary();
    if (!summary.empty()) put(summary);
    return;
  }
  for (const std::string& sentence : report.lines) put(sentence);
}

}  // namespace

std::optional<RunError> WriteMidiBetween(const ScoreInput& score, const WavOutput& output) {
  UniqueFd file;
  if (!score.standard_input) {
    file = UniqueFd(OpenForReading(score.name));
    if (!file.valid()) return RunError{IoError{score.name, errno}};
  }
  ScoreRead read = ReadScoreLineFrom(score.standard_input ? STDIN_FILENO : file.get(), score.name, false);
  if (read.error) return RunError{std::move(*read.error)};
  if (file.valid() && file.Close() != 0) return RunError{IoError{score.name, errno}};
  const std::optional<std::vector<std::uint8_t>> midi = MidiFromScore(read.line);
  // A score that yields no MIDI file is reported as EFBIG, file too large, under the output's
  // name, before that output has been touched.
  if (!midi) return RunError{IoError{output.name, EFBIG}};
  if (auto error = WriteWhole(output.name, output.standard_output, *midi)) return RunError{std::move(*error)};
  return std::nullopt;
}

// Needs line.import to be set, which holds for a line read with Action::Import.
std::optional<RunError> RunImport(const CommandLine& line) {
  const bool standard_input = *line.import == "-";
  const std::string name = standard_input ? StandardInputName : *line.import;
  auto bytes = ReadWhole(name, standard_input);
  if (auto* error = std::get_if<IoError>(&bytes)) return RunError{std::move(*error)};
  const std::vector<std::uint8_t>& input = std::get<std::vector<std::uint8_t>>(bytes);

  const bool midi = line.from == ImportKind::Midi;
  const std::variant<TimedMelody, ImportError> read =
      midi ? MelodyFromMidi(input, {line.track, line.channel})
           : MelodyFromRtttl(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
  if (const auto* error = std::get_if<ImportError>(&read)) {
    // The place goes before the reason when it is known: position 12 gives "byte 12: " for MIDI
    // and "column 12: " for a ringtone text.
    std::string why;
    if (error->position) {
      why = midi ? "byte " : "column ";
      why += std::to_string(*error->position);
      why += ": ";
    }
    why += error->what;
    return RunError{UnreadableInput{name, std::move(why)}};
  }
  const ImportedScore imported = ScoreFromMelody(std::get<TimedMelody>(read));
  const std::string text = imported.score + "\n";
  const bool to_stdout = !line.output || *line.output == "-";
  const std::string output = to_stdout ? StandardOutputName : *line.output;
  if (auto error = WriteWhole(output, to_stdout,
                              std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
    return RunError{std::move(*error)};
  }
  // Comes after the write, so a failed write gives its error without a report of a score that was
  // not delivered.
  PrintReport(name, imported.report, line.quiet);
  return std::nullopt;
}

}  // namespace tonerender
