#pragma once
// The names of countries' subdivisions (states, provinces, Länder) by ISO 3166-2 code, from Debian's
// iso-codes. The service names a state by its bare code ("CA"), which under a country reads as
// another country; the picker shows the name ("California") and keeps the code as the identifier.

#include <QString>
#include <string>

namespace hv::ui {

class HVSubdivisionNames {
public:
    // The name of state `stateCode` of country `countryCode`; the code itself when iso-codes does not
    // know it (or is not installed), so a row never goes blank.
    static QString name(const std::string& countryCode, const std::string& stateCode);
};

} // namespace hv::ui
