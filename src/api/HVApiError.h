/*
 * A value type for the transport's own failures. Its three cases can be built only through the
 * static factories, and the private constructor keeps a wrapped HVError only for unspecifiedError.
 * The defaulted equality compares both the case and the optional error, so two unspecifiedError
 * values differ when their wrapped errors do.
 */
#pragma once
// The transport's own errors. Equal by case (and, for unspecifiedError, by the wrapped error).

#include "common/HVError.h"

#include <optional>
#include <string>

namespace hv {

class HVApiError {
public:
    enum class Case { unspecifiedError, unauthorizedFieldError, missingData };

    static HVApiError unspecifiedError(HVError error) {
        return HVApiError(Case::unspecifiedError, std::move(error));
    }
    static HVApiError unauthorizedFieldError() {
        return HVApiError(Case::unauthorizedFieldError, std::nullopt);
    }
    static HVApiError missingData() { return HVApiError(Case::missingData, std::nullopt); }

    Case kind() const { return case_; }
    const std::optional<HVError>& error() const { return error_; }
    std::string description() const;

    bool operator==(const HVApiError&) const = default;

private:
    HVApiError(Case c, std::optional<HVError> e) : case_(c), error_(std::move(e)) {}
    Case case_;
    std::optional<HVError> error_;
};

} // namespace hv
