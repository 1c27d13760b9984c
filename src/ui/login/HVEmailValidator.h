#pragma once
// The login screens' e-mail test. The pattern is searched anywhere in the text (no anchors) and is
// case-sensitive. Its first bracket holds the range from "." to "_" (which takes in "/", digits,
// ":;<=>?@", capitals, "[\]^" and "_" but not "-"): accounts were made with exactly this test, so it
// must not be tightened.

#include <QString>

namespace hv::ui {

class HVEmailValidator {
public:
    static constexpr const char* kPattern = "[A-Z0-9a-z.-_]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,3}";

    static bool isValid(const QString& text);
    // The credential screen's sign-in button: a password and an e-mail that passes.
    static bool canSignIn(const QString& email, const QString& password) {
        return !password.isEmpty() && isValid(email);
    }
};

} // namespace hv::ui
