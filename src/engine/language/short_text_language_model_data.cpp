// The short-text model's arrays, laid out by bench/detect/train_short_text_model.py, embedded
// in the read-only data as they are: the first detection after a start reads the same pages
// as every other, and no start-up work builds them.
//
// ZARVI_SHORT_TEXT_MODEL_FILE (set by the build) is the laid-out file's path.

#ifndef ZARVI_SHORT_TEXT_MODEL_FILE
#error "ZARVI_SHORT_TEXT_MODEL_FILE names the laid-out model"
#endif

#define ZARVI_ASM_NAME_(prefix, name) #prefix #name
#define ZARVI_ASM_NAME(prefix, name) ZARVI_ASM_NAME_(prefix, name)
#define ZARVI_MODEL_SYMBOL ZARVI_ASM_NAME(__USER_LABEL_PREFIX__, zarvi_short_text_model)

#if defined(_WIN32)
#define ZARVI_READ_ONLY_SECTION ".rdata,\"dr\""
#else
#define ZARVI_READ_ONLY_SECTION ".rodata"
#endif

// 64-byte aligned: the dense rows are cache lines.
__asm__(".pushsection " ZARVI_READ_ONLY_SECTION "\n"
        ".balign 64\n"
        ".globl " ZARVI_MODEL_SYMBOL "\n" ZARVI_MODEL_SYMBOL ":\n"
        ".incbin \"" ZARVI_SHORT_TEXT_MODEL_FILE "\"\n"
        ".popsection\n");
