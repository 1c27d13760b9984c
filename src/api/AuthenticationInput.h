/*
 * Holds the authenticate mutation's input as named fields written through setField;
 * AuthenticateMutation sends its JSON as the `user` variable.
 */
#pragma once
// Input of the authenticate mutation.

#include "api/GraphQLInputObject.h"

#include <string>

namespace hv {

class AuthenticationInput : public GraphQLInputObject {
public:
    // Every field is set here, `token` included even when left at its default-constructed
    // GraphQLNullable.
    AuthenticationInput(std::string email, std::string password, GraphQLNullable<std::string> token = {}) {
        setEmail(std::move(email));
        setPassword(std::move(password));
        setToken(std::move(token));
    }

    std::string email() const { return text("email"); }
    void setEmail(std::string v) { setField("email", std::move(v)); }
    std::string password() const { return text("password"); }
    void setPassword(std::string v) { setField("password", std::move(v)); }
    GraphQLNullable<std::string> token() const { return nullableText("token"); }
    void setToken(const GraphQLNullable<std::string>& v) { setField("token", v); }
};

} // namespace hv
