// A shared library that is not a module: it does not export mcn_main.
#if defined(_WIN32)
#define EXPORT __declspec(dllexport)
#else
#define EXPORT __attribute__((visibility("default")))
#endif

extern "C" EXPORT int some_other_entry(int x) { return x + 1; }
