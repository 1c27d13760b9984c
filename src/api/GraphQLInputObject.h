#pragma once
// Base of the input records: one map from input field name to an optional JSON value. An entry that
// holds no value is left out of the JSON form; an entry given as null is sent as null.

#include "api/GraphQLNullable.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace hv {

class GraphQLInputObject {
public:
    nlohmann::json jsonValue() const {
        auto object = nlohmann::json::object();
        for (const auto& [name, value] : fields_)
            if (value)
                object[name] = *value;
        return object;
    }

    bool operator==(const GraphQLInputObject&) const = default;

protected:
    void setField(const std::string& name, nlohmann::json value) { fields_[name] = std::move(value); }
    template <typename T> void setField(const std::string& name, const GraphQLNullable<T>& value) {
        if (value.isNone())
            fields_[name] = std::nullopt;
        else if (value.isNull())
            fields_[name] = nlohmann::json(nullptr);
        else
            fields_[name] = nlohmann::json(value.value());
    }

    std::string text(const std::string& name) const {
        auto it = fields_.find(name);
        if (it != fields_.end() && it->second && it->second->is_string())
            return it->second->get<std::string>();
        return {};
    }
    GraphQLNullable<std::string> nullableText(const std::string& name) const {
        auto it = fields_.find(name);
        if (it == fields_.end() || !it->second)
            return {};
        if (it->second->is_string())
            return it->second->get<std::string>();
        return nullptr;
    }

private:
    std::map<std::string, std::optional<nlohmann::json>> fields_;
};

} // namespace hv
