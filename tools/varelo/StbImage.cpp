// The one translation unit that holds stb's implementation.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_FAILURE_USERMSG
// stb_image's JPEG decoder keeps its Huffman tables in a block it does not clear: a scan that
// names a table the file never defined reads whatever the heap held (found by fuzzing: wild
// reads and crashes). Zeroed memory makes such a table empty, which decodes to nothing.
#define STBI_MALLOC(size) calloc(1, size)
#define STBI_REALLOC(p, size) realloc(p, size)
#define STBI_FREE(p) free(p)
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "StbImage.h"
