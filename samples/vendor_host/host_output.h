/* What the vendor-ABI host prints, and its tally of failed checks. The host
 * links no C runtime, so it formats its own numbers and writes through
 * WriteFile; the test that runs it compares the transcript. */
#ifndef VENDOR_HOST_OUTPUT_H
#define VENDOR_HOST_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#include "enumeration/product_info.h"

#ifdef __cplusplus
extern "C" {
#endif

void host_print(const char *text);
void host_print_dec(unsigned long value);
void host_print_hex(unsigned long value, int digits); /* 0x and at least that many digits */
void host_print_line(const char *text);               /* text and a line end */

/* A check that failed prints "FAIL: what" on a line of its own. */
void host_check(int ok, const char *what);
int host_failures(void);

int host_text_equal(const char *a, const char *b);
int host_bytes_equal(const void *a, const void *b, size_t length);

/* "  record N: ..." with every field of the record, as the test expects it. */
void host_print_record(uint32_t number, const ProductInfo *info);

/* The compiler may call these for struct copies and zeroing. */
void *memset(void *dest, int value, size_t length);
void *memcpy(void *dest, const void *src, size_t length);

#ifdef __cplusplus
}
#endif

#endif
