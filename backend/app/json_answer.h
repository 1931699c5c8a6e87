#pragma once
// What a request answers: a JSON document, or the compact text of one that
// the route wrote straight to text. The live poll answers many times a
// second; building a document only to print it cost more than the rest of
// the request's own work.
#include <string>
#include <variant>

#include "base/json.h"
#include "base/result.h"

namespace vq {

class JsonAnswer {
public:
    // Implicit, so that routes keep answering with documents.
    JsonAnswer(Json document)
        : value_(std::move(document)) {}  // NOLINT(google-explicit-constructor)

    // `compact_text` must be what to_compact_text prints for the document.
    static JsonAnswer from_text(std::string compact_text);

    // The compact text, as to_compact_text prints the document.
    std::string text() const&;
    std::string text() &&;
    // The document (a text answer is parsed).
    Json document() const&;
    Json document() &&;

private:
    struct Text {
        std::string compact;
    };
    explicit JsonAnswer(Text text) : value_(std::move(text)) {}

    std::variant<Json, Text> value_;
};

// The answer as a document, the failure as it is.
Result<Json> as_document(Result<JsonAnswer> answer);

}  // namespace vq
