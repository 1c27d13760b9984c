#pragma once
// Input of the enable2fa mutation: a phone number and its country code.

#include "api/GraphQLInputObject.h"

#include <string>

namespace hv {

class AuthyEnableInput : public GraphQLInputObject {
public:
    AuthyEnableInput(std::string cellphone, std::string countryCode) {
        setCellphone(std::move(cellphone));
        setCountryCode(std::move(countryCode));
    }

    std::string cellphone() const { return text("cellphone"); }
    void setCellphone(std::string v) { setField("cellphone", std::move(v)); }
    std::string countryCode() const { return text("countryCode"); }
    void setCountryCode(std::string v) { setField("countryCode", std::move(v)); }
};

} // namespace hv
