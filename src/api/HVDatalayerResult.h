/*
 * Holds the outcome in a std::variant, with the success value at index 0 and the error list at
 * index 1; only the two static makers build one.
 */
#pragma once
// The answer of every facade operation: success with the operation's result, or the error list.

#include "api/ApiError.h"

#include <utility>
#include <variant>

namespace hv {

template <typename T> class HVDatalayerResult {
public:
    static HVDatalayerResult success(T value) {
        // Choosing the alternative by index keeps it even where T and ApiErrors could convert into
        // each other, so success(false) is still a success.
        return HVDatalayerResult(std::in_place_index<0>, std::move(value));
    }
    static HVDatalayerResult error(ApiErrors errors) {
        return HVDatalayerResult(std::in_place_index<1>, std::move(errors));
    }

    bool isSuccess() const { return v_.index() == 0; }
    bool isError() const { return v_.index() == 1; }
    // std::get throws std::bad_variant_access when called on an error result.
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const ApiErrors& errors() const { return std::get<1>(v_); }

private:
    template <std::size_t I, typename V>
    HVDatalayerResult(std::in_place_index_t<I> i, V&& v) : v_(i, std::forward<V>(v)) {}
    std::variant<T, ApiErrors> v_;
};

} // namespace hv
