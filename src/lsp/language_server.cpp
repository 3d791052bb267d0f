/*
 * Turns one framed message into the JSON bodies to send back. Handle answers a broken frame
 * itself; HandleBody parses the rest, checks the JSON-RPC shape and the lifecycle state, then
 * dispatches on the method name. Opening or changing a document stores its text and pushes
 * diagnostics at once, while hover, code actions, inlay hints and semantic tokens are worked out
 * afresh from the stored text on request. All of them walk the score line field by field and turn
 * byte offsets into columns of the encoding settled at initialize, so that step must come first.
 */
#include "lsp/language_server.h"

#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "audio/tone.h"
#include "explain/reason_words.h"
#include "lsp/score_analysis.h"
#include "score/utf8_encoder.h"
#include "tonerender/version.h"

namespace tonerender::lsp {
namespace {

using nlohmann::json;

// JSON-RPC's error codes, and the protocol's for a request before initialize.
constexpr int ParseError = -32700;
constexpr int InvalidRequest = -32600;
constexpr int MethodNotFound = -32601;
constexpr int InvalidParams = -32602;
constexpr int ServerNotInitialized = -32002;

// The protocol's diagnostic severities and tags.
constexpr int SeverityWarning = 2;
constexpr int SeverityInformation = 3;
constexpr int SeverityHint = 4;
constexpr int TagUnnecessary = 1;

// The semantic token types, in the legend's order.
enum SemanticType : int { NoteType = 0, LengthType = 1, TempoType = 2, UnusedType = 3 };

// The replace handler writes U+FFFD for invalid UTF-8. The default handler would throw, and
// document text or a URI from the client ends up in these messages.
std::string Dump(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

// `id` is null when the request's own id could not be read.
json ErrorMessage(const json& id, int code, std::string_view text) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", text}}}};
}

std::string_view EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8:
      return "utf-8";
    case Encoding::Utf16:
      return "utf-16";
    case Encoding::Utf32:
      return "utf-32";
  }
  // Reached only by a value outside the three cases; UTF-16 is also what ChosenEncoding falls back
  // to.
  return "utf-16";
}

// JSON strings must be UTF-8, so tokens and suggestions of the analysis are encoded before they go
// into a message.
std::string Utf8(TextView text) {
  std::string bytes;
  AppendUtf8(text, bytes);
  return bytes;
}

// to_chars without a precision gives the fewest digits that read back as the same float, whatever
// the locale: 440.0f becomes "440", 0.25f "0.25".
std::string Shortest(float value) {
  char digits[32];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  // On an error nothing in `digits` can be relied on, so the result is empty.
  return {digits, error == std::errc() ? end : digits};
}

// Seconds to the millisecond, rounded, from a count of samples, as --explain
// gives them: "1.250".
std::string Seconds(std::uint64_t samples) {
  const auto rate = static_cast<std::uint64_t>(SampleRate);
  // Half the rate is added before the division so that it rounds instead of cutting off. At a rate
  // of 44100, 70 samples give (70000 + 22050) / 44100 = 2, thus "0.002", where plain division
  // would give 1.
  const std::uint64_t millis = (samples * 1000 + rate / 2) / rate;
  std::string text = std::to_string(millis / 1000);
  const auto part = static_cast<unsigned>(millis % 1000);
  text += '.';
  // Digits are placed one at a time to keep leading zeros: 50 ms gives '0', '5', '0', not "5" or
  // "50".
  text += static_cast<char>('0' + part / 100);
  text += static_cast<char>('0' + part / 10 % 10);
  text += static_cast<char>('0' + part % 10);
  return text;
}

json PositionJson(std::uint32_t line, std::uint32_t character) {
  return {{"line", line}, {"character", character}};
}

// Both ends are on the same line; the end column is exclusive.
json RangeJson(std::uint32_t line, std::uint32_t start, std::uint32_t end) {
  return {{"start", PositionJson(line, start)}, {"end", PositionJson(line, end)}};
}

// Columns of ascending byte offsets on the score line.
struct ScoreColumns {
  // Two cursors run over the same line because a related field lies behind the current one: asking
  // `fields` for its offset would break the ascending order that a cursor needs.
  ScoreColumns(std::string_view line, Encoding encoding) : fields(line, encoding), zeroed(line, encoding) {}

  // The columns of an earlier field named as related information: the same
  // field for many in a row, and later ones only after it.
  std::pair<std::uint32_t, std::uint32_t> ZeroedColumns(ByteSpan bytes) {
    // Asking again for the same field would send the cursor back from the span's end to its begin,
    // so the last answer is kept and returned.
    if (bytes.begin != zeroed_bytes.begin || bytes.end != zeroed_bytes.end || !zeroed_known) {
      zeroed_columns.first = zeroed.ColumnOf(bytes.begin);
      zeroed_columns.second = zeroed.ColumnOf(bytes.end);
      zeroed_bytes = bytes;
      zeroed_known = true;
    }
    return zeroed_columns;
  }

  ColumnCursor fields;
  ColumnCursor zeroed;
  ByteSpan zeroed_bytes;
  // Tells a span that was looked up from the default one, which must not count as a hit on the
  // first call.
  bool zeroed_known = false;
  std::pair<std::uint32_t, std::uint32_t> zeroed_columns;
};

// A string as JSON, quoted and escaped.
std::string Quoted(std::string_view text) { return Dump(json(std::string(text))); }

// Text counterpart of RangeJson, with the same keys, for diagnostics that are written without
// building a JSON value.
void PutRange(std::string& out, std::uint32_t line, std::uint32_t start, std::uint32_t end) {
  const std::string at = std::to_string(line);
  out += "{\"start\":{\"line\":" + at + ",\"character\":" + std::to_string(start) +
         "},\"end\":{\"line\":" + at + ",\"character\":" + std::to_string(end) + "}}";
}

// Appends the diagnostic of a field as JSON to `out`, or nothing for a field
// that needs none, and says which. Written as text: a score of many slips has
// as many diagnostics, and the answer to each change must be quick.
// `quoted_uri` is the document's URI as JSON.
bool PutFieldDiagnostic(std::string& out, const FieldFacts& facts, std::uint32_t start, std::uint32_t end,
                        ScoreColumns& columns, const std::string& quoted_uri) {
  const FieldExplanation& field = facts.field;
  if (field.reason == ExplainReason::None) return false;
  std::string message(ReasonSentence(field.reason));
  if (!field.suggestion.empty()) message += " Did you mean " + Utf8(field.suggestion) + "?";
  out += "{\"range\":";
  PutRange(out, 0, start, end);
  out += ",\"severity\":";
  // A silent note is legal and merely reported; the other reasons are warnings.
  out += std::to_string(field.reason == ExplainReason::SilentNote ? SeverityInformation : SeverityWarning);
  // Both strings pass through Quoted because this is raw JSON text: a bare quote or backslash in
  // them would spoil the whole notification.
  out += ",\"code\":" + Quoted(ReasonStableName(field.reason)) +
         ",\"source\":\"tonerender\",\"message\":" + Quoted(message);
  // A field that zeroed the duration itself carries its own index in zeroed_by and needs no
  // pointer to itself. AnalyseScore fills zeroed_bytes under this same condition, so the span is
  // only read when it was set.
  if (field.zeroed_by != NoField && field.zeroed_by != field.index) {
    const auto [zeroed_start, zeroed_end] = columns.ZeroedColumns(facts.zeroed_bytes);
    out += ",\"relatedInformation\":[{\"location\":{\"uri\":" + quoted_uri + ",\"range\":";
    PutRange(out, 0, zeroed_start, zeroed_end);
    // The message counts fields from 1: a zeroed_by of 2 reads "Field 3". Code action titles count
    // the same way.
    out += "},\"message\":\"Field " + std::to_string(field.zeroed_by + 1) + " made the duration 0.\"}]";
  }
  out += '}';
  return true;
}

// The diagnostic of a field as a JSON value, or null.
json FieldDiagnostic(const FieldFacts& facts, std::uint32_t start, std::uint32_t end, ScoreColumns& columns,
                     const std::string& uri) {
  // Goes through the text form and parses it back, so a code action carries the same diagnostic as
  // publishDiagnostics and there is one place to change.
  std::string text;
  if (!PutFieldDiagnostic(text, facts, start, end, columns, Quoted(uri))) return nullptr;
  return json::parse(text);
}

// Calls each(facts, start column, end column) for every field of the score.
template <typename EachFn>
void EachField(const Document& document, ScoreColumns& columns, EachFn&& each) {
  // `columns` must be built on this same line and not have been used for an earlier pass, since
  // its cursors only go forward.
  const std::string_view line = ScoreLineOf(document.text);
  AnalyseScore(line, [&](const FieldFacts& facts) {
    // Begin is asked for before end, field after field, which keeps the offsets ascending.
    const std::uint32_t start = columns.fields.ColumnOf(facts.bytes.begin);
    const std::uint32_t end = columns.fields.ColumnOf(facts.bytes.end);
    each(facts, start, end);
  });
}

// The publishDiagnostics notification of a document, as JSON text.
std::string PublishDiagnostics(const Document& document, const std::string& uri, Encoding encoding) {
  // Quoted once here, as each diagnostic with related information repeats it.
  const std::string quoted_uri = Quoted(uri);
  std::string out =
      "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"uri\":" +
      quoted_uri + ",\"version\":" + std::to_string(document.version) + ",\"diagnostics\":[";
  bool first = true;
  // Puts a comma before each element but the first. Call it only when an element is sure to
  // follow, or the array ends up with a stray comma.
  const auto next = [&] {
    if (!first) out += ',';
    first = false;
  };
  const std::string_view line = ScoreLineOf(document.text);
  ScoreColumns columns(line, encoding);
  std::string diagnostic;
  EachField(document, columns, [&](const FieldFacts& facts, std::uint32_t start, std::uint32_t end) {
    // One buffer serves all fields; clear() drops the previous field's text before the next is
    // appended.
    diagnostic.clear();
    // A field without a reason writes nothing, so the comma waits until this call has said that
    // there is text.
    if (!PutFieldDiagnostic(diagnostic, facts, start, end, columns, quoted_uri)) return;
    next();
    out += diagnostic;
  });
  for (std::size_t later = 1; later < document.lines.LineCount(); ++later) {
    const std::string_view text = document.lines.Line(document.text, later);
    if (text.empty()) continue;
    // Each later line needs its own cursor, as columns restart at 0. The range runs to the column
    // of the line's last byte offset, counted in the client's encoding.
    ColumnCursor cursor(text, encoding);
    next();
    out += "{\"range\":";
    PutRange(out, static_cast<std::uint32_t>(later), 0, cursor.ColumnOf(text.size()));
    out += ",\"severity\":" + std::to_string(SeverityHint) +
           ",\"code\":\"later-line\",\"source\":\"tonerender\",\"tags\":[" + std::to_string(TagUnnecessary) +
           "],\"message\":\"Only the first line is the score: this line is ignored.\"}";
  }
  out += "]}}";
  return out;
}

std::string HoverText(const FieldExplanation& field) {
  std::string text = "**" + std::string(KindName(field.kind)) + "** `" + Utf8(field.token) + "`";
  switch (field.kind) {
    case TokenKind::Note:
      // Start and length are given in seconds, and the exact sample count follows, since rounding
      // to milliseconds can hide a very short note.
      text += ": " + Shortest(field.frequency) + " Hz, from " + Seconds(field.first_sample) + " s for " +
              Seconds(field.sample_count) + " s (" + std::to_string(field.sample_count) +
              (field.sample_count == 1 ? " sample)" : " samples)");
      break;
    case TokenKind::Length:
    case TokenKind::Tempo:
      text += ": a whole note lasts " + Shortest(field.whole_note) + " s, a note " +
              Shortest(field.duration) + " s.";
      break;
    // These kinds have no figures to show; what there is to say comes from the reason added below.
    case TokenKind::ZeroDuration:
    case TokenKind::Nothing:
      break;
  }
  // The blank line starts a new Markdown paragraph, as Hover sends this text with the kind
  // "markdown".
  if (field.reason != ExplainReason::None) {
    text += "\n\n" + std::string(ReasonSentence(field.reason));
    if (!field.suggestion.empty()) text += " Did you mean `" + Utf8(field.suggestion) + "`?";
  }
  return text;
}

// The field under a position, or the one that ends where it stands.
json Hover(const Document& document, std::uint64_t line_number, std::uint64_t character, Encoding encoding) {
  if (line_number != 0) return nullptr;
  // Field spans are in bytes, so the client's column is converted once here instead of converting
  // each field's span to columns.
  const std::size_t offset = ByteOfColumn(document.lines.Line(document.text, 0), character, encoding);
  // The fields after the one under the cursor are not needed.
  const std::string_view line = ScoreLineUpTo(ScoreLineOf(document.text), offset);
  ScoreColumns columns(line, encoding);
  json hover = nullptr;
  AnalyseScore(line, [&](const FieldFacts& facts) {
    // Both ends of a span count as a hit, and the first hit wins because `hover` is no longer
    // null. With spans 0 to 2 and 3 to 5, offset 2 gives the first field and offset 3 the second.
    if (!hover.is_null() || offset < facts.bytes.begin || offset > facts.bytes.end) return;
    // Columns are worked out for the one matching field only; the cursor jumps straight to it.
    const std::uint32_t start = columns.fields.ColumnOf(facts.bytes.begin);
    const std::uint32_t end = columns.fields.ColumnOf(facts.bytes.end);
    hover = {{"contents", {{"kind", "markdown"}, {"value", HoverText(facts.field)}}},
             {"range", RangeJson(0, start, end)}};
  });
  return hover;
}

json SemanticTokens(const Document& document, Encoding encoding) {
  json data = json::array();
  const std::string_view line = ScoreLineOf(document.text);
  ScoreColumns columns(line, encoding);
  // Start column of the last token pushed. The protocol gives each token relative to the one
  // before it.
  std::uint32_t previous = 0;
  EachField(document, columns, [&](const FieldFacts& facts, std::uint32_t start, std::uint32_t end) {
    // An empty field gives no token. Leaving before `previous` is updated keeps the next distance
    // measured from a token that was really sent.
    if (end == start) return;
    // Stays in force for TokenKind::Nothing.
    int type = UnusedType;
    switch (facts.field.kind) {
      case TokenKind::Note:
        type = NoteType;
        break;
      case TokenKind::Length:
        type = LengthType;
        break;
      case TokenKind::Tempo:
        type = TempoType;
        break;
      case TokenKind::ZeroDuration:
        // A zero duration does not say by itself whether a tempo or a length was written; the
        // reason does, and all but TempoPiece are shown as a length.
        type = facts.field.reason == ExplainReason::TempoPiece ? TempoType : LengthType;
        break;
      case TokenKind::Nothing:
        break;
    }
    for (const std::uint32_t number :
         {0u, start - previous, end - start, static_cast<std::uint32_t>(type), 0u}) {
      data.push_back(number);
    }
    previous = start;
  });
  return {{"data", std::move(data)}};
}

json InlayHints(const Document& document, Encoding encoding) {
  json hints = json::array();
  const std::string_view line = ScoreLineOf(document.text);
  ScoreColumns columns(line, encoding);
  EachField(document, columns, [&](const FieldFacts& facts, std::uint32_t, std::uint32_t end) {
    // Only notes get a hint; it stands at the field's end column, so the duration follows the
    // token it belongs to.
    if (facts.field.kind != TokenKind::Note) return;
    hints.push_back({{"position", PositionJson(0, end)},
                     {"label", Seconds(facts.field.sample_count) + " s"},
                     {"paddingLeft", true}});
  });
  return hints;
}

json CodeActions(const Document& document, const std::string& uri, const json& range, Encoding encoding) {
  // Both ends become byte offsets so they can be compared with field spans. at() and get() throw
  // on a missing or mistyped member, which HandleBody answers with InvalidParams.
  const std::size_t first =
      document.lines.OffsetOf(document.text, range.at("start").at("line").get<std::uint64_t>(),
                              range.at("start").at("character").get<std::uint64_t>(), encoding);
  const std::size_t last =
      document.lines.OffsetOf(document.text, range.at("end").at("line").get<std::uint64_t>(),
                              range.at("end").at("character").get<std::uint64_t>(), encoding);
  json actions = json::array();
  json all_edits = json::array();
  json all_diagnostics = json::array();
  const std::string_view line = ScoreLineOf(document.text);
  ScoreColumns columns(line, encoding);
  EachField(document, columns, [&](const FieldFacts& facts, std::uint32_t start, std::uint32_t end) {
    const FieldExplanation& field = facts.field;
    if (field.suggestion.empty()) return;
    const std::string replacement = Utf8(field.suggestion);
    json edit = {{"range", RangeJson(0, start, end)}, {"newText", replacement}};
    json diagnostic = FieldDiagnostic(facts, start, end, columns, uri);
    // Collected before the range test, so that the action for all fields covers the whole score
    // even when the request spans a single field. These are copies, as the originals are moved
    // into the field's own action below.
    all_edits.push_back(edit);
    all_diagnostics.push_back(diagnostic);
    // Touching counts as overlap: for a field at bytes 5 to 8, a bare cursor at 8 has first = last
    // = 8, and neither 5 > 8 nor 8 < 8 holds, so the fix is offered.
    if (facts.bytes.begin > last || facts.bytes.end < first) return;
    // A braced list of pairs that begin with a string becomes a JSON object, so `changes` is keyed
    // by the URI; the one-element lists are spelled json::array to be sure they become arrays.
    actions.push_back({{"title", "Write " + replacement + " for field " + std::to_string(field.index + 1)},
                       {"kind", "quickfix"},
                       {"isPreferred", true},
                       {"diagnostics", json::array({std::move(diagnostic)})},
                       {"edit", {{"changes", {{uri, json::array({std::move(edit)})}}}}}});
  });
  // Offered whenever the score has a suggestion anywhere, even if none lies in the requested
  // range.
  if (!all_edits.empty()) {
    // Taken now because all_edits is moved away while the action is built.
    const std::size_t count = all_edits.size();
    actions.push_back(
        {{"title", count == 1 ? std::string("Fix the one field with a suggestion")
                              : "Fix all " + std::to_string(count) + " fields with a suggestion"},
         {"kind", "quickfix"},
         {"diagnostics", std::move(all_diagnostics)},
         {"edit", {{"changes", {{uri, std::move(all_edits)}}}}}});
  }
  return actions;
}

// The order of tokenTypes must match SemanticType, whose values are indices into it: tempo is 2 in
// both. A `change` of 2 announces incremental edits, which EditOf reads along with whole texts.
// Each provider listed needs its method in HandleBody.
json InitializeResult(Encoding encoding) {
  return {{"capabilities",
           {{"positionEncoding", EncodingName(encoding)},
            {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
            {"hoverProvider", true},
            {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}},
            {"inlayHintProvider", true},
            {"semanticTokensProvider",
             {{"legend",
               {{"tokenTypes", {"note", "length", "tempo", "unused"}}, {"tokenModifiers", json::array()}}},
              {"full", true}}}}},
          {"serverInfo", {{"name", "tonerender"}, {"version", TONERENDER_VERSION_STRING}}}};
}

// The first encoding of the client's list that the server knows; UTF-16
// without one.
Encoding ChosenEncoding(const json& params) {
  const json* offered = nullptr;
  // operator[] on a const object must not be given a missing key, so each level is tested with
  // contains before it is entered.
  if (params.contains("capabilities") && params["capabilities"].is_object()) {
    const json& capabilities = params["capabilities"];
    if (capabilities.contains("general") && capabilities["general"].is_object() &&
        capabilities["general"].contains("positionEncodings")) {
      offered = &capabilities["general"]["positionEncodings"];
    }
  }
  if (offered == nullptr || !offered->is_array()) return Encoding::Utf16;
  // The client's order decides, not the server's: ["utf-32", "utf-8"] gives UTF-32. Names that are
  // unknown, or entries that are no strings, match nothing and are passed over.
  for (const json& name : *offered) {
    if (name == "utf-8") return Encoding::Utf8;
    if (name == "utf-16") return Encoding::Utf16;
    if (name == "utf-32") return Encoding::Utf32;
  }
  return Encoding::Utf16;
}

// A boolean `lengthHints` in `options`, if there is one.
std::optional<bool> LengthHintsSetting(const json& options) {
  // An absent or non-boolean value gives nullopt, on which the callers keep the setting they have.
  if (!options.is_object() || !options.contains("lengthHints") || !options["lengthHints"].is_boolean()) {
    return std::nullopt;
  }
  return options["lengthHints"].get<bool>();
}

Edit EditOf(const json& change) {
  Edit edit;
  edit.text = change.at("text").get<std::string>();
  // Without a range the change carries the document's whole new text and `whole` keeps its
  // default.
  if (change.contains("range")) {
    const json& range = change["range"];
    edit.whole = false;
    edit.start_line = range.at("start").at("line").get<std::uint64_t>();
    edit.start_character = range.at("start").at("character").get<std::uint64_t>();
    edit.end_line = range.at("end").at("line").get<std::uint64_t>();
    edit.end_character = range.at("end").at("character").get<std::uint64_t>();
  }
  return edit;
}

}  // namespace

void LanguageServer::Handle(const Frame& frame, std::vector<std::string>& out) {
  if (frame.broken) {
    // A broken frame has no body to take an id from, hence the null id.
    out.push_back(Dump(ErrorMessage(nullptr, ParseError, "A header without a readable Content-Length.")));
    return;
  }
  HandleBody(frame.body, out);
}

void LanguageServer::HandleBody(const std::string& body, std::vector<std::string>& out) {
  // With exceptions turned off, bad JSON comes back as a discarded value. This runs outside the
  // try block below, so a throw here would leave the server.
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    out.push_back(Dump(ErrorMessage(nullptr, ParseError, "The message is no JSON.")));
    return;
  }
  const bool has_id = message.is_object() && message.contains("id");
  // Only integers and strings are accepted as ids. Any other, such as 1.5 or null, becomes null
  // here and is refused by the next check.
  const json id =
      has_id && (message["id"].is_number_integer() || message["id"].is_string()) ? message["id"] : json();
  // The is_object test must stay first: value() throws on anything but an object, and no handler
  // is active yet.
  if (!message.is_object() || message.value("jsonrpc", json()) != "2.0" || (has_id && id.is_null()) ||
      (message.contains("method") && !message["method"].is_string())) {
    out.push_back(Dump(ErrorMessage(id, InvalidRequest, "The message is no JSON-RPC 2.0 request.")));
    return;
  }
  if (!message.contains("method")) {
    // A response to a request of the server's; it sends none that need one.
    if (has_id && (message.contains("result") || message.contains("error"))) return;
    out.push_back(Dump(ErrorMessage(id, InvalidRequest, "The message has no method.")));
    return;
  }
  const std::string method = message["method"].get<std::string>();
  // Missing params read as an empty object, so a handler's at() throws a json exception and the
  // request ends as InvalidParams.
  const json params = message.value("params", json::object());
  // A message without an id is a notification and must not be answered. `reply` and `fail` both
  // check this, so the branches below can call them without asking which kind they serve.
  const auto reply = [&](json result) {
    if (has_id) out.push_back(Dump({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}));
  };
  const auto fail = [&](int code, std::string_view text) {
    if (has_id) out.push_back(Dump(ErrorMessage(id, code, text)));
  };

  // Handled before the lifecycle checks, since exit must work both before initialize and after
  // shutdown. The loop in RunLanguageServer picks the status up after this frame.
  if (method == "exit") {
    exit_status_ = shut_down_ ? 0 : 1;
    return;
  }
  // Notifications that arrive this early are dropped without a word, as `fail` only answers
  // requests.
  if (!initialized_ && method != "initialize") {
    fail(ServerNotInitialized, "The server is not initialized yet.");
    return;
  }
  if (shut_down_) {
    fail(InvalidRequest, "The server has shut down.");
    return;
  }
  try {
    if (method == "initialize") {
      if (initialized_) return fail(InvalidRequest, "The server is initialized already.");
      // Every column exchanged from here on is in this encoding, which is why a second initialize
      // is refused.
      encoding_ = ChosenEncoding(params);
      if (const auto hints = LengthHintsSetting(params.value("initializationOptions", json())))
        length_hints_ = *hints;
      // Set after the params have been read: if reading them throws, the client can still send
      // another initialize.
      initialized_ = true;
      return reply(InitializeResult(encoding_));
    }
    if (method == "shutdown") {
      shut_down_ = true;
      return reply(nullptr);
    }
    if (method == "initialized" || method.starts_with("$/")) return;
    if (method == "workspace/didChangeConfiguration") {
      const json settings = params.value("settings", json());
      if (settings.is_object() && settings.contains("tonerender")) {
        // Takes effect with the next inlayHint request; nothing is sent to the client now.
        if (const auto hints = LengthHintsSetting(settings["tonerender"])) length_hints_ = *hints;
      }
      return;
    }
    if (method == "textDocument/didOpen") {
      const json& item = params.at("textDocument");
      const std::string uri = item.at("uri").get<std::string>();
      // A missing version counts as 0; the type of that default makes value() return a 64-bit
      // integer.
      documents_.Open(uri, item.at("text").get<std::string>(), item.value("version", std::int64_t{0}));
      out.push_back(PublishDiagnostics(*documents_.Find(uri), uri, encoding_));
      return;
    }
    const bool request = method == "textDocument/hover" || method == "textDocument/codeAction" ||
                         method == "textDocument/inlayHint" || method == "textDocument/semanticTokens/full";
    // Unknown methods are sorted out before the params are touched. Otherwise one without a
    // textDocument would get InvalidParams instead of MethodNotFound.
    if (!request && method != "textDocument/didClose" && method != "textDocument/didChange") {
      return fail(MethodNotFound, "No such method: " + method);
    }
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    if (method == "textDocument/didClose") {
      documents_.Close(uri);
      // The empty list makes the client drop the diagnostics it still shows for the closed
      // document.
      out.push_back(Dump({{"jsonrpc", "2.0"},
                          {"method", "textDocument/publishDiagnostics"},
                          {"params", {{"uri", uri}, {"diagnostics", json::array()}}}}));
      return;
    }
    if (method == "textDocument/didChange") {
      Document* document = documents_.Find(uri);
      // A change is a notification, so one for a document that is not open has nobody to tell and
      // is ignored.
      if (document == nullptr) return;
      // Applied in order: the positions of each change refer to the text left by the one before
      // it. Diagnostics follow once, after the last.
      for (const json& change : params.at("contentChanges"))
        documents_.Change(uri, EditOf(change), encoding_);
      // `document` was found before the changes, so Change must leave the entry where it is.
      // Without a new version the old one stays.
      document->version = params.at("textDocument").value("version", document->version);
      out.push_back(PublishDiagnostics(*document, uri, encoding_));
      return;
    }
    const Document* document = documents_.Find(uri);
    if (document == nullptr) return fail(InvalidParams, "The document is not open.");
    if (method == "textDocument/hover") {
      const json& position = params.at("position");
      return reply(Hover(*document, position.at("line").get<std::uint64_t>(),
                         position.at("character").get<std::uint64_t>(), encoding_));
    }
    if (method == "textDocument/codeAction")
      return reply(CodeActions(*document, uri, params.at("range"), encoding_));
    if (method == "textDocument/inlayHint") {
      // With hints turned off the request still needs an answer, so it gets an empty list.
      return reply(length_hints_ ? InlayHints(*document, encoding_) : json::array());
    }
    // Of the four requests let through above, only semanticTokens/full is left here.
    return reply(SemanticTokens(*document, encoding_));
  } catch (const json::exception& error) {
    // Leaves before the error text is built, since a notification gets no answer.
    if (!has_id) return;
    fail(InvalidParams, std::string("The params cannot be used: ") + error.what());
  }
}

}  // namespace tonerender::lsp
