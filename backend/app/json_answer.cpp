/*
 * Holds the conversions between an answer's two forms: a held document is printed on request and
 * held text is parsed, while a form that already fits is returned directly. The rvalue overloads
 * move the stored value out, so they suit an answer that is about to be discarded.
 */
#include "app/json_answer.h"

namespace vq {

JsonAnswer JsonAnswer::from_text(std::string compact_text) {
    return JsonAnswer(Text{std::move(compact_text)});
}

std::string JsonAnswer::text() const& {
    if (const auto* text = std::get_if<Text>(&value_)) return text->compact;
    return to_compact_text(std::get<Json>(value_));
}

std::string JsonAnswer::text() && {
    if (auto* text = std::get_if<Text>(&value_)) return std::move(text->compact);
    return to_compact_text(std::get<Json>(value_));
}

Json JsonAnswer::document() const& {
    if (const auto* document = std::get_if<Json>(&value_)) return *document;
    // The parsed document is not kept, so each call on a text answer parses again.
    return Json::parse(std::get<Text>(value_).compact);
}

Json JsonAnswer::document() && {
    if (auto* document = std::get_if<Json>(&value_)) return std::move(*document);
    return Json::parse(std::get<Text>(value_).compact);
}

Result<Json> as_document(Result<JsonAnswer> answer) {
    if (!answer) return std::unexpected(std::move(answer).error());
    return std::move(*answer).document();
}

}  // namespace vq
