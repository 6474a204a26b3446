// Android system properties, as the library calls them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define PROP_VALUE_MAX 92

// Copies the value of property `name` into `value` (NUL-terminated) and returns its
// length; an unset property gives 0 and an empty value.
int __system_property_get(const char* name, char* value);

#ifdef __cplusplus
}
#endif
