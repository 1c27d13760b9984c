#include "api/ApiError.h"

namespace hv {

std::string HVApiError::description() const {
    switch (case_) {
    case Case::unspecifiedError:
        return error_ ? error_->description : "Unspecified error";
    case Case::unauthorizedFieldError:
        return "unauthorizedFieldError";
    case Case::missingData:
        return "missingData";
    }
    return "HVApiError";
}

int ApiError::code() const {
    if (auto d = std::get_if<Detail>(&value_))
        return d->code;
    if (auto e = errorObject())
        return static_cast<int>(e->code);
    return 0;
}

std::string ApiError::description() const {
    switch (kind_) {
    case Kind::Api:
        return apiError()->description();
    case Kind::Transport:
    case Kind::HttpStatus:
    case Kind::InvalidJson:
    case Kind::InvalidResponse:
        return std::get<Detail>(value_).text;
    case Kind::Decoding:
        return decodingError()->description();
    case Kind::GraphQL: {
        auto e = graphQLError();
        if (e->is_object()) {
            auto m = e->find("message");
            if (m != e->end() && m->is_string())
                return m->get<std::string>();
        }
        return "GraphQL Error";
    }
    case Kind::Object:
        return errorObject()->description;
    }
    return "Error";
}

std::string describe(const ApiErrors& errors) {
    std::string text = "[";
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += errors[i].description();
    }
    return text + "]";
}

} // namespace hv
