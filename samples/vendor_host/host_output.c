#include "host_output.h"

#include <windows.h>

static int g_failures;

void *memset(void *dest, int value, size_t length)
{
    unsigned char *d = (unsigned char *)dest;
    while (length--)
        *d++ = (unsigned char)value;
    return dest;
}

void *memcpy(void *dest, const void *src, size_t length)
{
    unsigned char *d = (unsigned char *)dest;
    const unsigned char *s = (const unsigned char *)src;
    while (length--)
        *d++ = *s++;
    return dest;
}

static void write_bytes(const char *text, DWORD length)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, NULL);
}

void host_print(const char *text)
{
    DWORD length = 0;
    if (text == NULL)
        text = "(null)";
    while (text[length] != '\0')
        ++length;
    write_bytes(text, length);
}

/* Lines end as Windows text does: this host has no C runtime to add the
   carriage return to a bare line feed. */
void host_print_line(const char *text)
{
    host_print(text);
    write_bytes("\r\n", 2);
}

void host_print_dec(unsigned long value)
{
    char digits[12];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        write_bytes(&digits[--n], 1);
}

void host_print_hex(unsigned long value, int width)
{
    char digits[8];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0);
    while (n < width && n < 8)
        digits[n++] = '0';
    write_bytes("0x", 2);
    while (n > 0)
        write_bytes(&digits[--n], 1);
}

void host_check(int ok, const char *what)
{
    if (ok)
        return;
    ++g_failures;
    host_print("FAIL: ");
    host_print_line(what);
}

int host_failures(void)
{
    return g_failures;
}

int host_text_equal(const char *a, const char *b)
{
    if (a == NULL || b == NULL)
        return a == b;
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

int host_bytes_equal(const void *a, const void *b, size_t length)
{
    const unsigned char *x = (const unsigned char *)a;
    const unsigned char *y = (const unsigned char *)b;
    for (size_t i = 0; i < length; ++i)
        if (x[i] != y[i])
            return 0;
    return 1;
}

static void print_version(const ProductVersion *v)
{
    host_print_dec(v->cbSize);
    host_print(" ");
    host_print_dec(v->dwMajor);
    host_print(".");
    host_print_dec(v->dwMinor);
    host_print(".");
    host_print_dec(v->dwBuild);
}

static void print_quoted(const char *text)
{
    host_print("\"");
    host_print(text);
    host_print("\"");
}

void host_print_record(uint32_t number, const ProductInfo *info)
{
    static const char hex[] = "0123456789abcdef";
    host_print("  record ");
    host_print_dec(number);
    host_print(": size ");
    host_print_dec(info->cbSize);
    host_print(", code");
    for (int i = 0; i < 8; ++i) {
        char byte[3] = {' ', hex[info->productCode[i] >> 4], hex[info->productCode[i] & 0xf]};
        write_bytes(byte, 3);
    }
    host_print(", name ");
    print_quoted(info->pszProductName);
    host_print(", friendly ");
    print_quoted(info->pszFriendlyName);
    host_print(", serial ");
    print_quoted(info->pszSerialNumber);
    host_print(", reserved1 ");
    host_print_hex(info->dwReserved1, 8);
    host_print(", connection ");
    host_print_dec(info->dwConnection);
    host_print(", firmware ");
    print_version(&info->firmwareVersion);
    host_print(", reserved2 ");
    host_print_dec(info->dwReserved2);
    host_print(", driver ");
    print_version(&info->driverVersion);
    host_print(", language ");
    host_print_hex(info->dwLanguage, 8);
    host_print_line("");
}
