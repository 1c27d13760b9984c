#include "ui/login/HVEmailValidator.h"

#include "ui/login/HVLoginViewType.h"

#include <cstring>
#include <gtest/gtest.h>

using hv::ui::HVEmailValidator;

namespace {

struct EmailCase {
    const char* text;
    bool valid;
};

class EmailTest : public ::testing::TestWithParam<EmailCase> {};

TEST_P(EmailTest, FollowsTheUnanchoredPattern) {
    EXPECT_EQ(HVEmailValidator::isValid(QString::fromUtf8(GetParam().text)), GetParam().valid)
        << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmailTest,
    ::testing::Values(
        // The shortest address: a letter, "@", a letter, a dot and two letters.
        EmailCase{"a@b.cd", true},
        // A hyphen is not allowed before "@": the match starts after it, so the text still passes.
        EmailCase{"first-last@example.com", true},
        // Letters after a valid ending: the match ends before them.
        EmailCase{"a@b.comxyz", true},
        // The range from "." to "_" lets in slashes, colons, "<=>?@", brackets and the caret.
        EmailCase{"x/y:z<=>?[\\]^_@host.io", true}, EmailCase{"a@@b.co", true},
        EmailCase{"A1.B_2@mail.example.org", true},
        // Case-sensitive pattern, but both cases are listed in every class.
        EmailCase{"USER@EXAMPLE.COM", true},
        // Failures: one-letter ending, nothing before "@", no "@", no dot after it, empty.
        EmailCase{"a@b.c", false}, EmailCase{"@b.com", false}, EmailCase{"ab.com", false},
        EmailCase{"a@bcom", false}, EmailCase{"", false}, EmailCase{"-@b.com", false},
        // Characters outside every class cannot stand before "@".
        EmailCase{"ü@b.com", false}));

TEST(EmailPattern, IsTheServiceSpelling) {
    EXPECT_EQ(std::strlen(HVEmailValidator::kPattern), 45u);
}

TEST(SignInButton, NeedsAPasswordAndAPassingEmail) {
    EXPECT_FALSE(HVEmailValidator::canSignIn("a@b.cd", ""));
    EXPECT_TRUE(HVEmailValidator::canSignIn("a@b.cd", "x"));
    EXPECT_FALSE(HVEmailValidator::canSignIn("a@b.c", "secret"));
}

TEST(LoginViewType, RootViewIdentifiers) {
    using hv::ui::HVLoginViewType;
    EXPECT_EQ(hv::ui::loginViewType("HVLoginStartView"), HVLoginViewType::start);
    EXPECT_EQ(hv::ui::loginViewType("HVLoginCredentialView"), HVLoginViewType::credential);
    EXPECT_EQ(hv::ui::loginViewType("HVLoginViewTypeResetPassword"), HVLoginViewType::resetPassword);
    EXPECT_EQ(hv::ui::loginViewType("HVLoginViewTypeResetLink"), HVLoginViewType::resetLink);
    // The scene's name is not its root view's identifier.
    EXPECT_EQ(hv::ui::loginViewType("HVLoginForgotPasswordView"), HVLoginViewType::none);
    EXPECT_EQ(hv::ui::rootViewIdentifier("HVLoginForgotPasswordView"), "HVLoginViewTypeResetPassword");
    EXPECT_EQ(hv::ui::rootViewIdentifier("HVLoginPasswordResetView"), "HVLoginViewTypeResetLink");
}

} // namespace
