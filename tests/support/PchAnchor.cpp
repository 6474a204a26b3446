// The source the test headers are precompiled with: a target needs one to build them. It
// links into an executable without tests of its own (GoogleTest's main).
