// System properties from the environment: the variable with exactly the property's name.
#include <sys/system_properties.h>

#include <cstdlib>
#include <cstring>

extern "C" int __system_property_get(const char* name, char* value) {
    if (value == nullptr) {
        return 0;
    }
    value[0] = '\0';
    const char* env = name != nullptr ? std::getenv(name) : nullptr;
    if (env == nullptr) {
        return 0;
    }
    size_t len = std::strlen(env);
    if (len > PROP_VALUE_MAX - 1) {
        len = PROP_VALUE_MAX - 1;
    }
    std::memcpy(value, env, len);
    value[len] = '\0';
    return static_cast<int>(len);
}
