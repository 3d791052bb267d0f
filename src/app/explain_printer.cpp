#include "app/explain_printer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "audio/tone.h"
#include "audio/wav_header.h"
#include "explain/field_explainer.h"
#include "explain/near_miss.h"
#include "explain/reason_words.h"
#include "io/descriptor_writes.h"
#include "score/utf8_encoder.h"

namespace tonerender {
namespace {

// Written out whenever this much is gathered.
constexpr std::size_t FlushAt = std::size_t{64} << 10;

// The short names a blank or invisible character is shown by in the text.
std::string_view ShortName(char16_t unit) {
  switch (unit) {
    case u'\t':
      return "TAB";
    case 0x0B:
      return "VT";
    case 0x0C:
      return "FF";
    case 0xA0:
      return "NBSP";
    case 0xAD:
      return "SHY";
    case 0x200B:
      return "ZWSP";
    case 0x200C:
      return "ZWNJ";
    case 0x200D:
      return "ZWJ";
    case 0x200E:
      return "LRM";
    case 0x200F:
      return "RLM";
    case 0x2060:
      return "WJ";
    case 0xFEFF:
      return "BOM";
    default:
      return {};
  }
}

class Output {
 public:
  Output(int fd, const std::string& name) : fd_(fd), name_(name) { buffer_.reserve(FlushAt + 4096); }

  std::string& buffer() { return buffer_; }
  void Put(std::string_view text) { buffer_ += text; }
  void Put(char c) { buffer_.push_back(c); }

  template <typename Number>
  void PutNumber(Number value) {
    char digits[32];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    buffer_.append(digits, ec == std::errc() ? end : digits);
  }

  // Seconds to the millisecond, rounded, from a count of samples: "1.250".
  void PutSeconds(std::uint64_t samples) {
    const auto rate = static_cast<std::uint64_t>(SampleRate);
    const std::uint64_t millis = (samples * 1000 + rate / 2) / rate;
    PutNumber(millis / 1000);
    const auto part = static_cast<unsigned>(millis % 1000);
    Put('.');
    Put(static_cast<char>('0' + part / 100));
    Put(static_cast<char>('0' + part / 10 % 10));
    Put(static_cast<char>('0' + part % 10));
  }

  // Starts a line of columns, for PadTo.
  void StartLine() {
    line_start_ = buffer_.size();
    wide_bytes_ = 0;
  }

  // Counts the bytes put since `from` that take no column of their own: a
  // column is a character, and the bytes that continue a UTF-8 sequence
  // take none (a wide character, seldom in a score, takes two on a terminal).
  void CountColumnsSince(std::size_t from) {
    for (std::size_t i = from; i < buffer_.size(); ++i) {
      wide_bytes_ += (static_cast<unsigned char>(buffer_[i]) & 0xC0) == 0x80 ? 1 : 0;
    }
  }

  // Blanks up to `column` of the line, one at least.
  void PadTo(std::size_t column) {
    const std::size_t used = buffer_.size() - line_start_ - wide_bytes_;
    buffer_.append(used < column ? column - used : 1, ' ');
  }

  void FlushIfFull() {
    if (buffer_.size() >= FlushAt) Flush();
  }

  void Flush() {
    if (!error_) {
      bool wrote_any = false;
      const int error =
          WriteAllTo(fd_, reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size(), wrote_any);
      if (error != 0) error_ = IoError{name_, error};
    }
    buffer_.clear();
    line_start_ = 0;
  }

  bool failed() const { return error_.has_value(); }
  std::optional<IoError> TakeError() { return std::move(error_); }

 private:
  int fd_;
  const std::string& name_;
  std::string buffer_;
  std::optional<IoError> error_;
  std::size_t line_start_ = 0;  // where the line of StartLine begins in the buffer
  std::size_t wide_bytes_ = 0;  // its bytes that take no column
};

// Floats as their shortest decimal, looked up once per value: a score holds
// few distinct durations and frequencies.
class FloatTexts {
 public:
  std::string_view Of(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // A slot per hash of the bits: a score's few values (the 62 notes'
    // frequencies, its durations) mostly keep a slot each, and the map is
    // asked only when a value meets another in its slot.
    Entry& slot = recent_[(bits * 0x9E3779B1u) >> (32 - RecentBits)];
    if (slot.text != nullptr && slot.bits == bits) return *slot.text;
    auto [at, added] = texts_.try_emplace(bits);
    if (added) {
      char digits[32];
      const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
      at->second.assign(digits, ec == std::errc() ? end : digits);
    }
    // The map's entries stay where they are as it grows.
    slot = {bits, &at->second};
    return at->second;
  }

 private:
  struct Entry {
    std::uint32_t bits = 0;
    const std::string* text = nullptr;
  };
  static constexpr unsigned RecentBits = 10;
  std::unordered_map<std::uint32_t, std::string> texts_;
  std::array<Entry, std::size_t{1} << RecentBits> recent_{};
};

// A surrogate without its partner: what ill-formed bytes such as ED A0 80
// decode to. Written as UTF-8 it would become U+FFFD, which a score may hold
// itself, so the printers show its value instead.
bool IsLoneSurrogate(TextView text, std::size_t i) {
  const char16_t unit = text[i];
  if (unit < 0xD800 || unit > 0xDFFF) return false;
  if (unit <= 0xDBFF) return i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF;
  return i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF;
}

// U+2028 and U+2029 end a line for some readers (JavaScript's among them):
// escaped, every JSON field stays on its one line.
bool IsLineSeparator(char16_t unit) { return unit == 0x2028 || unit == 0x2029; }

// The token for people: ordinary characters as they are, a space as "␣",
// every other blank and every invisible character as <NAME> or <U+XXXX>.
void PutVisible(Output& out, TextView token) {
  if (token.empty()) {
    out.Put("(empty)");
    return;
  }
  std::size_t run = 0;  // start of the ordinary characters not yet put
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char16_t unit = token[i];
    // Printable ASCII, nearly every unit of a score, is neither.
    if ((unit > u' ' && unit < 0x7F) ||
        (!IsBlank(unit) && !IsInvisible(unit) && !IsLoneSurrogate(token, i))) {
      continue;
    }
    AppendUtf8(token.substr(run, i - run), out.buffer());
    run = i + 1;
    if (unit == u' ') {
      out.Put("\u2423");
      continue;
    }
    out.Put('<');
    const std::string_view name = ShortName(unit);
    if (!name.empty()) {
      out.Put(name);
    } else {
      constexpr std::string_view Hex = "0123456789ABCDEF";
      out.Put("U+");
      for (int shift = 12; shift >= 0; shift -= 4) out.Put(Hex[(unit >> shift) & 0xF]);
    }
    out.Put('>');
  }
  AppendUtf8(token.substr(run), out.buffer());
}

void PutJsonString(Output& out, TextView text) {
  constexpr std::string_view Hex = "0123456789abcdef";
  out.Put('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const bool plain =
        unit != u'"' && unit != u'\\' && unit >= 0x20 &&
        (unit < 0x7F || (!IsInvisible(unit) && !IsLineSeparator(unit) && !IsLoneSurrogate(text, i)));
    if (plain) continue;
    AppendUtf8(text.substr(run, i - run), out.buffer());
    run = i + 1;
    if (unit == u'"' || unit == u'\\') {
      out.Put('\\');
      out.Put(static_cast<char>(unit));
    } else {
      out.Put("\\u");
      for (int shift = 12; shift >= 0; shift -= 4) out.Put(Hex[(unit >> shift) & 0xF]);
    }
  }
  AppendUtf8(text.substr(run), out.buffer());
  out.Put('"');
}

void PutJsonText(Output& out, std::string_view text) {
  // The reasons' sentences hold no character that needs escaping.
  out.Put('"');
  out.Put(text);
  out.Put('"');
}

struct Totals {
  std::uint64_t fields = 0;
  std::uint64_t notes = 0;
  std::uint64_t silent_notes = 0;
  std::uint64_t doing_nothing = 0;
  std::uint64_t samples = 0;

  void Count(const FieldExplanation& field) {
    ++fields;
    if (field.kind == TokenKind::Note) {
      ++notes;
      if (!(field.duration > 0.0f)) ++silent_notes;
      samples += field.sample_count;
    }
    if (field.kind == TokenKind::Nothing) ++doing_nothing;
  }
};

// Text columns: where each starts on its line.
constexpr std::size_t TokenColumn = 7;
constexpr std::size_t KindColumn = 20;
constexpr std::size_t StartColumn = 35;
constexpr std::size_t LengthColumn = 45;
constexpr std::size_t HzColumn = 55;
constexpr std::size_t DurationColumn = 66;
constexpr std::size_t RemarkColumn = 76;

void PutTextHeader(Output& out) {
  out.StartLine();
  out.Put("field");
  out.PadTo(TokenColumn);
  out.Put("token");
  out.PadTo(KindColumn);
  out.Put("kind");
  out.PadTo(StartColumn);
  out.Put("start s");
  out.PadTo(LengthColumn);
  out.Put("length s");
  out.PadTo(HzColumn);
  out.Put("Hz");
  out.PadTo(DurationColumn);
  out.Put("duration");
  out.PadTo(RemarkColumn);
  out.Put("remark\n");
}

// What follows a field's sentence in the text and in --check: the token it
// nearly is, and the field that made its duration 0 when that is another.
void PutSuggestionAndCause(Output& out, const FieldExplanation& field) {
  if (!field.suggestion.empty()) {
    out.Put(" Did you mean ");
    AppendUtf8(field.suggestion, out.buffer());
    out.Put('?');
  }
  if (field.zeroed_by != NoField && field.zeroed_by != field.index) {
    out.Put(" Made 0 by field ");
    out.PutNumber(field.zeroed_by + 1);
    out.Put('.');
  }
}

void PutTextField(Output& out, const FieldExplanation& field, FloatTexts& floats) {
  out.StartLine();
  const std::uint64_t number = field.index + 1;
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
  const auto width = static_cast<std::size_t>(end - digits);
  if (width < 5) out.buffer().append(5 - width, ' ');
  out.buffer().append(digits, end);
  out.PadTo(TokenColumn);
  const std::size_t token_at = out.buffer().size();
  PutVisible(out, field.token);
  out.CountColumnsSince(token_at);
  out.PadTo(KindColumn);
  out.Put(KindName(field.kind));
  out.PadTo(StartColumn);
  if (field.kind == TokenKind::Note) {
    out.PutSeconds(field.first_sample);
    out.PadTo(LengthColumn);
    out.PutSeconds(field.sample_count);
    out.PadTo(HzColumn);
    out.Put(floats.Of(field.frequency));
  } else {
    out.Put('-');
    out.PadTo(LengthColumn);
    out.Put('-');
    out.PadTo(HzColumn);
    out.Put('-');
  }
  out.PadTo(DurationColumn);
  out.Put(floats.Of(field.duration));
  const std::string_view text = ReasonSentence(field.reason);
  if (!text.empty() || field.kind == TokenKind::Tempo) out.PadTo(RemarkColumn);
  if (field.kind == TokenKind::Tempo) {
    out.Put("A whole note lasts ");
    out.Put(floats.Of(field.whole_note));
    out.Put(" s.");
  }
  out.Put(text);
  PutSuggestionAndCause(out, field);
  out.Put('\n');
}

void PutTextSummary(Output& out, const Totals& totals, bool later_lines_ignored) {
  out.PutNumber(totals.fields);
  out.Put(totals.fields == 1 ? " field, " : " fields, ");
  out.PutNumber(totals.notes);
  out.Put(totals.notes == 1 ? " note (" : " notes (");
  out.PutNumber(totals.silent_notes);
  out.Put(" silent), ");
  out.PutNumber(totals.doing_nothing);
  out.Put(totals.doing_nothing == 1 ? " field that does nothing; " : " fields that do nothing; ");
  out.PutSeconds(totals.samples);
  out.Put(" s of sound, a WAV file of ");
  out.PutNumber(HeaderSize + 2 * totals.samples);
  out.Put(" bytes");
  if (later_lines_ignored) out.Put("; the lines after the first are ignored");
  out.Put(".\n");
}

void PutJsonField(Output& out, const FieldExplanation& field, FloatTexts& floats, bool first) {
  out.Put(first ? "{\"index\":" : ",\n{\"index\":");
  out.PutNumber(field.index);
  out.Put(",\"token\":");
  PutJsonString(out, field.token);
  out.Put(",\"kind\":\"");
  out.Put(KindName(field.kind));
  out.Put("\",\"duration\":");
  out.Put(floats.Of(field.duration));
  out.Put(",\"wholeNote\":");
  out.Put(floats.Of(field.whole_note));
  out.Put(",\"frequency\":");
  out.Put(floats.Of(field.frequency));
  out.Put(",\"firstSample\":");
  out.PutNumber(field.first_sample);
  out.Put(",\"sampleCount\":");
  out.PutNumber(field.sample_count);
  if (field.reason == ExplainReason::None) {
    out.Put(",\"reason\":null,\"reasonText\":null");
  } else {
    out.Put(",\"reason\":");
    PutJsonText(out, ReasonStableName(field.reason));
    out.Put(",\"reasonText\":");
    PutJsonText(out, ReasonSentence(field.reason));
  }
  out.Put(",\"zeroedBy\":");
  if (field.zeroed_by == NoField) {
    out.Put("null");
  } else {
    out.PutNumber(field.zeroed_by);
  }
  out.Put(",\"suggestion\":");
  if (field.suggestion.empty()) {
    out.Put("null");
  } else {
    PutJsonString(out, field.suggestion);
  }
  out.Put('}');
}

void PutJsonSummary(Output& out, const Totals& totals, bool later_lines_ignored) {
  out.Put("\n],\n\"summary\":{\"fields\":");
  out.PutNumber(totals.fields);
  out.Put(",\"notes\":");
  out.PutNumber(totals.notes);
  out.Put(",\"silentNotes\":");
  out.PutNumber(totals.silent_notes);
  out.Put(",\"fieldsDoingNothing\":");
  out.PutNumber(totals.doing_nothing);
  out.Put(",\"seconds\":");
  out.PutNumber(static_cast<double>(totals.samples) / static_cast<double>(SampleRate));
  out.Put(",\"wavBytes\":");
  out.PutNumber(HeaderSize + 2 * totals.samples);
  out.Put(",\"laterLinesIgnored\":");
  out.Put(later_lines_ignored ? "true" : "false");
  out.Put("}}\n");
}

// A field's column on its line, counted in characters from 1: every UTF-16
// unit but the second of a surrogate pair starts a character. A byte-order
// mark that opens the line is the file's signature, which editors do not
// show: it takes no column. Fields come in order, so the count goes on from
// the field before.
class ColumnCounter {
 public:
  explicit ColumnCounter(TextView line) : line_(line) {
    if (!line_.empty() && line_.front() == u'\uFEFF') at_ = 1;
  }

  std::uint64_t ColumnOf(TextView field) {
    const auto offset = static_cast<std::size_t>(field.data() - line_.data());
    for (; at_ < offset; ++at_) {
      if (!(line_[at_] >= 0xDC00 && line_[at_] <= 0xDFFF)) ++column_;
    }
    return column_;
  }

 private:
  TextView line_;
  std::size_t at_ = 0;
  std::uint64_t column_ = 1;
};

}  // namespace

std::optional<IoError> PrintCheck(TextView line, std::string_view score_name, int fd, const std::string& name,
                                  std::uint64_t& problems) {
  Output out(fd, name);
  const std::string shown_name = EscapedForTerminal(score_name);
  ColumnCounter columns(line);
  problems = 0;
  ExplainFields(line, [&](const FieldExplanation& field) {
    const std::uint64_t column = columns.ColumnOf(field.token);
    if (out.failed() || field.reason == ExplainReason::None) return;
    ++problems;
    out.Put(shown_name);
    out.Put(":1:");
    out.PutNumber(column);
    out.Put(": warning: ");
    PutVisible(out, field.token);
    out.Put(": ");
    out.Put(ReasonSentence(field.reason));
    PutSuggestionAndCause(out, field);
    out.Put(" [");
    out.Put(ReasonStableName(field.reason));
    out.Put("]\n");
    out.FlushIfFull();
  });
  out.Flush();
  return out.TakeError();
}

std::optional<IoError> PrintExplanation(TextView line, bool later_lines_ignored, ExplainFormat format, int fd,
                                        const std::string& name, const std::string* heading) {
  Output out(fd, name);
  FloatTexts floats;
  Totals totals;
  const bool json = format == ExplainFormat::Json;
  const std::string shown = heading != nullptr ? EscapedForTerminal(*heading) : std::string();
  if (json) {
    if (heading != nullptr) {
      // The name as shown in messages, its backslashes and quotes escaped once more for JSON.
      out.Put("{\"score\":\"");
      for (const char c : shown) {
        if (c == '"' || c == '\\') out.Put('\\');
        out.Put(c);
      }
      out.Put("\",\n\"fields\":[\n");
    } else {
      out.Put("{\"fields\":[\n");
    }
  } else {
    if (heading != nullptr) {
      out.Put("==> ");
      out.Put(shown);
      out.Put(" <==\n");
    }
    PutTextHeader(out);
  }
  ExplainFields(line, [&](const FieldExplanation& field) {
    if (out.failed()) return;
    if (json) {
      PutJsonField(out, field, floats, totals.fields == 0);
    } else {
      PutTextField(out, field, floats);
    }
    totals.Count(field);
    out.FlushIfFull();
  });
  if (json) {
    PutJsonSummary(out, totals, later_lines_ignored);
  } else {
    PutTextSummary(out, totals, later_lines_ignored);
    if (heading != nullptr) out.Put('\n');
  }
  out.Flush();
  return out.TakeError();
}

}  // namespace tonerender
