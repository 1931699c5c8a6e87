#pragma once
// The secret of one launch of the local server. Any program on this machine,
// run by any user, can reach a loopback port; only one that was told the
// secret may drive the adapter or touch the recordings. `velquist serve`
// prints it in the page's address; the first page load with it turns it
// into a cookie only this port's page sends (HTTP-only, same-site strict),
// and scripts send it as "Authorization: Bearer <secret>". An app window
// that opens the page itself does the same with the address it is given.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "server/request_head.h"

namespace vq {

class LaunchSecret {
public:
    // 32 bytes from the operating system's random source, as hexadecimal text.
    [[nodiscard]] static Result<LaunchSecret> generate();
    // A secret given as text (tests, and a host that made it itself).
    explicit LaunchSecret(std::string text) : text_(std::move(text)) {}

    const std::string& text() const { return text_; }
    // Takes as long for any candidate of the secret's length, however many
    // of its characters are right.
    bool matches(std::string_view candidate) const;

private:
    std::string text_;
};

// The query parameter of the page's address that carries the secret.
inline constexpr std::string_view SECRET_PARAMETER = "token";

// "velquist-token-4173": cookies are not kept apart by port, so each port's
// page has a cookie of its own name.
std::string secret_cookie_name(int port);

// True when the request carries the secret: as a bearer token, or as the
// page's cookie on a request the page itself made. A link opened from
// outside the browser ("Sec-Fetch-Site: none") carries the cookie too, so
// the cookie does not count on it.
bool carries_secret(const RequestHead& head, const LaunchSecret& secret, int port);

// A page load whose address carries the right secret is answered with a
// redirect to the same address without it, setting the cookie; this is that
// whole answer. Nothing for any other request.
std::optional<std::string> secret_page_load_answer(const RequestHead& head,
                                                   const LaunchSecret& secret, int port);

// Operating-system randomness; the errno text when there is none.
[[nodiscard]] Result<std::string> random_bytes(std::size_t count);

}  // namespace vq
