/* The vendor-ABI host's C half: the plug-in created through its own
 * DllGetClassObject and driven through the C method table with a C
 * __stdcall callback, and the device access library's entry-list codec. */
#define COBJMACROS
#include "module/product_identification.h"
#include "device_access/pdc.h"

#include "host_output.h"

#define PASS_MAGIC 0x4d4f534bu

typedef struct PassState {
    uint32_t magic;
    uint32_t records;
} PassState;

static int32_t __stdcall OnProduct(const ProductInfo *info, uint32_t context)
{
    PassState *state = (PassState *)context;
    host_check(state->magic == PASS_MAGIC, "the C callback gets the context EnumerateProducts was given");
    host_check(info != NULL, "the C callback gets a record");
    if (info != NULL)
        host_print_record(++state->records, info);
    return 1;
}

void host_c_class_factory_pass(HMODULE moska)
{
    LPFNGETCLASSOBJECT getClassObject = (LPFNGETCLASSOBJECT)GetProcAddress(moska, "DllGetClassObject");
    LPFNCANUNLOADNOW canUnloadNow = (LPFNCANUNLOADNOW)GetProcAddress(moska, "DllCanUnloadNow");
    IClassFactory *factory = NULL;
    IProductIdentification *plugin = NULL;
    PassState state = {PASS_MAGIC, 0};
    HRESULT hr;

    host_print_line("pass through DllGetClassObject (C method table):");
    host_check(getClassObject != NULL && canUnloadNow != NULL, "MOSKA.pid exports its COM entry points by name");
    if (getClassObject == NULL || canUnloadNow == NULL)
        return;
    hr = getClassObject(&CLSID_MOSKA, &IID_IClassFactory, (void **)&factory);
    host_check(hr == S_OK && factory != NULL, "DllGetClassObject gives the class factory");
    if (hr != S_OK || factory == NULL)
        return;
    hr = factory->lpVtbl->CreateInstance(factory, NULL, &IID_IProductIdentification, (void **)&plugin);
    host_check(hr == S_OK && plugin != NULL, "the factory creates IProductIdentification");
    factory->lpVtbl->Release(factory);
    if (hr != S_OK || plugin == NULL)
        return;
    hr = IProductIdentification_EnumerateProducts(plugin, OnProduct, (uint32_t)&state);
    host_print("  EnumerateProducts gives ");
    host_print_hex((unsigned long)hr, 8);
    host_print(" after ");
    host_print_dec(state.records);
    host_print_line(" records");
    host_check(IProductIdentification_Release(plugin) == 0, "releasing the only reference frees the plug-in");
    hr = canUnloadNow();
    host_print("  DllCanUnloadNow gives ");
    host_print_hex((unsigned long)hr, 8);
    host_print_line("");
}

typedef struct WalkState {
    uint32_t magic;
    uint32_t interfaces;
    int pathsLookRight;
} WalkState;

static void __stdcall OnDeviceInterface(void *context, const char *devicePath, const char *deviceInstanceId)
{
    WalkState *state = (WalkState *)context;
    host_check(state->magic == PASS_MAGIC, "the walk's callback gets the context pdc_find2 was given");
    ++state->interfaces;
    if (devicePath == NULL || deviceInstanceId == NULL || devicePath[0] != '\\' || devicePath[1] != '\\')
        state->pathsLookRight = 0;
}

/* The device path finder with a C __stdcall callback. */
void host_c_device_walk(void)
{
    WalkState state = {PASS_MAGIC, 0, 1};
    int32_t result = pdc_find2(OnDeviceInterface, &state);
    host_print("device walk: pdc_find2 gives ");
    host_print_dec((unsigned long)result);
    host_print(" after ");
    host_print_dec(state.interfaces);
    host_print_line(" interfaces");
    host_check(state.pathsLookRight, "every interface comes with a device path and an instance ID");
}

/* The codec's wire forms, built and read back through the exports. */
void host_c_entry_list_codec(void)
{
    static const uint8_t expectedList[] = {0, 3, 'a', 'b', 'c', 0, 0, 5, 'h', 'e', 'l', 'l', 'o', 0, 0, 0};
    static const uint8_t expectedU16[] = {0, 4, 2, 1, 4, 3, 0, 0};
    static const uint8_t text[] = {0x41, 0x00, 0x42, 0x00}; /* "AB" in UTF-16, memory order */
    static const uint8_t expectedTags[] = {0, 4, 0x02, 0x01, 0x12, 0x34, 0, 6, 0x07, 0x00, 0, 0x41, 0, 0x42, 0, 0};
    pdc_block blocks[3] = {{"abc", 3}, {"left out", 0}, {"hello", 5}};
    uint16_t values[2] = {0x0102, 0x0304};
    uint16_t number = 0x1234;
    pdc_tag_item items[2];
    pdc_tag_slot slots[2];
    uint8_t list[32], lists[64], tagged[32], textOut[8];
    uint16_t numberOut = 0;
    uint8_t swapped[4] = {1, 2, 3, 4};
    char mutex[64];
    uint8_t walked[8];
    const void *next;
    int32_t received;
    int32_t n;

    host_print_line("entry lists:");
    n = pdc_list_build(blocks, 3, list, sizeof list);
    host_print("  pdc_list_build gives ");
    host_print_dec((unsigned long)n);
    host_print(", pdc_list_length ");
    host_print_dec(pdc_list_length(list));
    host_print_line("");
    host_check(n == 16 && host_bytes_equal(list, expectedList, 16), "pdc_list_build's wire form");
    host_check(pdc_list_build(blocks, 3, list, 15) == -1, "pdc_list_build refuses too little room");

    n = pdc_list_build_u16(values, 2, lists, sizeof lists);
    host_check(n == 8 && host_bytes_equal(lists, expectedU16, 8), "pdc_list_build_u16's wire form");
    /* A list of lists: the u16 list, then the first list, then the empty list. */
    memcpy(lists + 8, expectedList, 16);
    lists[24] = 0;
    lists[25] = 0;
    host_print("  pdc_lists_length gives ");
    host_print_dec(pdc_lists_length(lists));
    host_print_line("");

    items[0].tag = 0x0102;
    items[0].value = &number;
    items[0].length = 2;
    items[0].kind = PDC_TAG_U16;
    items[1].tag = 0x0007;
    items[1].value = text;
    items[1].length = 4;
    items[1].kind = PDC_TAG_UTF16;
    n = pdc_tlist_build(items, 2, tagged, sizeof tagged);
    host_print("  pdc_tlist_build gives ");
    host_print_dec((unsigned long)n);
    host_print_line("");
    host_check(n == 16 && host_bytes_equal(tagged, expectedTags, 16), "pdc_tlist_build's wire form");

    slots[0].tag = 0x0007;
    slots[0].buffer = textOut;
    slots[0].received = 0xffffffffu;
    slots[0].capacity = sizeof textOut;
    slots[0].kind = PDC_TAG_UTF16;
    slots[1].tag = 0x0102;
    slots[1].buffer = &numberOut;
    slots[1].received = 0xffffffffu;
    slots[1].capacity = sizeof numberOut;
    slots[1].kind = PDC_TAG_U16;
    n = pdc_tlist_parse(slots, 2, tagged, 16);
    host_print("  pdc_tlist_parse gives ");
    host_print_dec((unsigned long)n);
    host_print(", received ");
    host_print_dec(slots[0].received);
    host_print(" and ");
    host_print_dec(slots[1].received);
    host_print_line("");
    host_check(n == 16 && host_bytes_equal(textOut, text, 4) && numberOut == 0x1234,
               "pdc_tlist_parse gives the values in host order");

    /* The walkers as the hosts call them: five or six arguments, the next
     * entry's address as the result and a signed received length. */
    next = pdc_list_next(walked, sizeof walked, &received, list, 16);
    host_check(next == list + 6 && received == 3 && host_bytes_equal(walked, "abc", 3),
               "pdc_list_next gives the first entry and the address of the second");
    next = pdc_list_next(walked, sizeof walked, &received, next, 10);
    host_check(next == list + 14 && received == 5 && host_bytes_equal(walked, "hello", 5),
               "pdc_list_next walks on from the address it gave");
    next = pdc_list_next(walked, sizeof walked, &received, next, 2);
    host_check(next == 0 && received == 0, "pdc_list_next ends at the terminator with 0");
    next = pdc_list_next(walked, 2, &received, list, 16);
    host_check(next == 0 && received == -1, "pdc_list_next gives -1 for an entry larger than the capacity");
    next = pdc_tlist_find(0x0007, walked, sizeof walked, &received, tagged, 16);
    host_check(next == tagged + 14 && received == 4, "pdc_tlist_find gives the tag's value and the next entry");
    next = pdc_tlist_find(0x0999, walked, sizeof walked, &received, tagged, 16);
    host_check(next == 0 && received == -1, "pdc_tlist_find gives -1 for a tag the list does not hold");
    next = pdc_tlist_find(0x0999, walked, sizeof walked, &received, tagged + 14, 2);
    host_check(next == 0 && received == 0, "pdc_tlist_find ends at the terminator with 0");
    next = pdc_tlist_find(0x0007, walked, sizeof walked, &received, tagged, 3);
    host_check(next == 0 && received == -1, "pdc_tlist_find gives -1 for a list cut short");
    host_print_line("  pdc_list_next and pdc_tlist_find walk both lists");

    pdc_swap16(swapped, 4);
    host_check(swapped[0] == 2 && swapped[1] == 1 && swapped[2] == 4 && swapped[3] == 3, "pdc_swap16");
    n = pdc_mutex_name("\\\\?\\usb#a1", mutex, sizeof mutex);
    host_print("  pdc_mutex_name gives ");
    host_print_dec((unsigned long)n);
    host_print(": ");
    host_print_line(mutex);
}
