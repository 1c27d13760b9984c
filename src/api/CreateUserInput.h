/*
 * Holds the createUser input as named fields written through setField; CreateUserMutation sends
 * its JSON as the `user` variable.
 */
#pragma once
// Input of the createUser mutation.

#include "api/GraphQLInputObject.h"

#include <string>

namespace hv {

class CreateUserInput : public GraphQLInputObject {
public:
    // All five setters run here, `token` included even when left at its default-constructed
    // GraphQLNullable. The names passed to setField must match the server's input field names.
    CreateUserInput(std::string firstName, std::string lastName, std::string email, std::string password,
                    GraphQLNullable<std::string> token = {}) {
        setFirstName(std::move(firstName));
        setLastName(std::move(lastName));
        setEmail(std::move(email));
        setPassword(std::move(password));
        setToken(std::move(token));
    }

    std::string firstName() const { return text("firstName"); }
    void setFirstName(std::string v) { setField("firstName", std::move(v)); }
    std::string lastName() const { return text("lastName"); }
    void setLastName(std::string v) { setField("lastName", std::move(v)); }
    std::string email() const { return text("email"); }
    void setEmail(std::string v) { setField("email", std::move(v)); }
    std::string password() const { return text("password"); }
    void setPassword(std::string v) { setField("password", std::move(v)); }
    GraphQLNullable<std::string> token() const { return nullableText("token"); }
    void setToken(const GraphQLNullable<std::string>& v) { setField("token", v); }
};

} // namespace hv
