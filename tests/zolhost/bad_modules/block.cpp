// A module whose mcn_main hands back a block with the wrong marker.
#if defined(_WIN32)
#define EXPORT __declspec(dllexport)
#else
#define EXPORT __attribute__((visibility("default")))
#endif

namespace {
unsigned char block[128] = "ZOL_Image_Informatiox=";
}

extern "C" EXPORT void *mcn_main(void *, int) { return block; }
