/* Device access library: a channel to one player through the player driver,
 * item-wise requests and typed replies, the device commands and the entry-list
 * codec. Exported undecorated from MOSKA.pid; includable from C and C++. */
#ifndef MOSKA_PDC_H
#define MOSKA_PDC_H

#include <stddef.h>
#include <stdint.h>

/* Finding the players: pdc_find2 and pdc_find_paths (Windows only; the
 * codec and reply decoding below also build natively). */
#if defined(_WIN32)
#include "driver_route/device_path_finder.h"
#endif

#if defined(_WIN32)
#define PDC_API __stdcall
#else
#define PDC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of every channel operation and command. */
#define PDC_OK 1
#define PDC_REFUSED 0
#define PDC_SYSTEM_ERROR (-1)
#define PDC_LOCK_TIMEOUT 2
#define PDC_BAD_REPLY 3
#define PDC_EMPTY_READ 4
#define PDC_SHORT_WRITE 5

#define PDC_BUFFER_SIZE 8192

/* Device flags reported by the driver. */
#define PDC_FLAG_BRACKET_BULK 0x1u
#define PDC_FLAG_DROP_AFTER_DATA 0x2u

/* The player driver's controls. */
#define PDC_IOCTL_CHUNK_LIMIT 0x222000u
#define PDC_IOCTL_OPEN_CHECK 0x222004u
#define PDC_IOCTL_BULK_BEGIN 0x222008u
#define PDC_IOCTL_BULK_END 0x22200Cu
#define PDC_IOCTL_PROBE 0x222010u
#define PDC_IOCTL_SET_PARAM 0x222018u
#define PDC_IOCTL_GET_PARAM 0x222024u
#define PDC_IOCTL_FLAGS 0x222028u
#define PDC_IOCTL_GREETING 0x222030u

/* The greeting sent right after the device is opened: "VLPD" in memory order. */
#define PDC_GREETING 0x44504C56u

/* One open device. Handles are Windows HANDLEs; -1 when there is none. */
typedef struct pdc_channel {
    void *write_handle;
    void *read_handle;
    uint8_t write_buffer[PDC_BUFFER_SIZE];
    uint32_t write_fill;
    uint8_t read_buffer[PDC_BUFFER_SIZE];
    uint32_t read_pos;
    uint32_t read_fill;
    uint32_t open_check;
    uint32_t chunk_limit;
    uint32_t flags;
    uint32_t lock_timeout;
    void *mutex;
} pdc_channel;

/* Send item kinds. */
#define PDC_SEND_BUFFERED 0
#define PDC_SEND_BULK 1

typedef struct pdc_send_item {
    uint32_t length;
    const void *data;
    int32_t kind;
} pdc_send_item;

/* Receive item kinds. */
#define PDC_RECV_FIXED 0
#define PDC_RECV_SIZED 1
#define PDC_RECV_LIST 2
#define PDC_RECV_LISTS 3

typedef struct pdc_recv_item {
    uint32_t capacity;
    void *buffer;
    int32_t kind;
} pdc_recv_item;

/* Transport. */
/* Opens the device and its mutex: 1, 0 or -1; a failed open leaves no handle
 * behind. A channel that is open (its mutex and device fields hold handles of
 * this process) is refused with 0 and the last error ERROR_ALREADY_INITIALIZED,
 * and stays open as it was: close it first. A channel never opened may hold
 * anything, but one whose two fields happen to name live handles is refused
 * as open: zero-fill it, or close it, to be sure. The mutex is named from the path as it is spelt: two spellings of
 * one device (paths match without regard to case) are two mutexes and do not
 * serialise each other, so every user of a device should open it under the
 * path the device interface enumeration gives. */
int PDC_API pdc_open(pdc_channel *ch, const char *path);
/* Gives back the holds the calling thread took on the mutex through this
 * channel (however many times it locked it), then closes mutex and device;
 * the close result (non-zero on success). Another channel of the same device
 * keeps what it holds. A channel that another thread holds locked is not
 * closed: 0 with the last error ERROR_BUSY, the channel open and locked as it
 * was; close it after that thread unlocks or ends.
 *
 * The library records the holds by the channel's address (a thread's go
 * when it ends): do not move or copy an open channel. */
int PDC_API pdc_close(pdc_channel *ch);
/* Waits for the device's mutex up to the lock timeout: 1 when obtained, 2 on
 * timeout, -1 when the wait fails, or with the last error
 * ERROR_NOT_ENOUGH_MEMORY when there is no memory to record the thread's first
 * lock through this channel (the mutex is then not waited for; later locks
 * need none); it does no device I/O, so it never takes longer than the
 * timeout. A mutex abandoned by an owner that died holding it counts as
 * obtained: the lock gives 1, empties this channel's buffers and
 * sets the last error to ERROR_ABANDONED_WAIT_0 (an ordinary lock leaves the
 * last error alone). It cannot make the device clean: a dead owner's request
 * that the player had taken may have left the rest of its reply in the device,
 * or the player may still send it, and neither can be told from a reply (the
 * driver has no control that drops pending input, and a read for it could
 * wait without end or take the reply of a live owner). After that report the
 * next command's reply may be the dead owner's; only a request that died
 * before the player answered it leaves nothing behind. The commands lock for
 * themselves and do not pass the report on: a caller that must know sets the
 * last error to 0, locks first (the mutex is recursive for its thread),
 * checks the last error, and unlocks after its commands. */
int PDC_API pdc_lock(pdc_channel *ch);
/* Gives back one hold through the channel that took it: 1; 0 without a
 * channel or mutex; -1 with the last error ERROR_NOT_OWNER when this thread
 * holds nothing through this channel (a hold through another channel of the
 * device is that one's to give back). */
int PDC_API pdc_unlock(pdc_channel *ch);
uint32_t PDC_API pdc_set_timeout(pdc_channel *ch, uint32_t milliseconds);
int PDC_API pdc_reset(pdc_channel *ch);
/* Writes the items as one request. A refused send (0: an undefined kind, a
 * null address with a length, bulk data without a chunk limit) is judged
 * before the first item and puts nothing on the wire or in the write buffer.
 * Any other failure may leave part of the request in the write buffer: a
 * caller of the transport (the commands do this themselves) calls pdc_reset
 * before its next request. */
int PDC_API pdc_send(pdc_channel *ch, const pdc_send_item *items, uint32_t count);
int PDC_API pdc_receive(pdc_channel *ch, const pdc_recv_item *items, uint32_t count);
int PDC_API pdc_probe(pdc_channel *ch);
int PDC_API pdc_set_param(pdc_channel *ch, uint32_t value);
uint32_t PDC_API pdc_get_param(pdc_channel *ch);
void *PDC_API pdc_get_handle(pdc_channel *ch);
const char *PDC_API pdc_version(void);
/* The mutex name for a device path: every character that is not a letter or
 * a digit becomes 'c'. out receives at most capacity bytes including the NUL;
 * gives the name's length, or -1 when it does not fit. */
int PDC_API pdc_mutex_name(const char *path, char *out, uint32_t capacity);

/* Status words after which a reply carries a payload. */
int PDC_API pdc_status_has_payload(const uint8_t status[2]);

/* Device commands. "list" parameters are untagged entry lists (see the codec);
 * REF values and RAW blocks travel in memory order, a, b, capacities and bulk
 * lengths big-endian. */
int PDC_API pdc_cmd_0000(pdc_channel *ch, const void *ref4, uint16_t capacity, const void *list,
                         uint8_t status[2], void *out);
int PDC_API pdc_cmd_0002(pdc_channel *ch, const void *ref2, uint16_t a, uint16_t b, uint16_t capacity,
                         const void *list, uint8_t status[2], void *out, void *out2);
int PDC_API pdc_cmd_0100(pdc_channel *ch, const void *ref4, const void *list, uint8_t status[2]);
int PDC_API pdc_cmd_0102(pdc_channel *ch, const void *ref2, uint16_t a, const void *list, uint8_t status[2]);
int PDC_API pdc_cmd_0200(pdc_channel *ch, const void *ref4, uint32_t a, uint32_t capacity, uint8_t status[2],
                         uint32_t *length, void *out);
int PDC_API pdc_cmd_0300(pdc_channel *ch, const void *ref4, uint32_t a, uint32_t n, const void *data,
                         uint8_t status[2], uint32_t *number);
int PDC_API pdc_cmd_0400(pdc_channel *ch, const void *ref4, const void *list, uint8_t status[2], void *out4);
int PDC_API pdc_cmd_0500(pdc_channel *ch, const void *ref4, uint8_t status[2]);
int PDC_API pdc_cmd_0600(pdc_channel *ch, const void *ref4, const void *raw8, uint16_t a, uint16_t b,
                         uint16_t capacity, const void *list1, const void *list2, uint8_t status[2], void *out,
                         void *out8, void *out2);
int PDC_API pdc_cmd_0700(pdc_channel *ch, const void *list, uint8_t status[2]);
int PDC_API pdc_cmd_0800(pdc_channel *ch, uint16_t capacity, const void *list, uint8_t status[2], void *out);
int PDC_API pdc_cmd_0900(pdc_channel *ch, const void *ref4, uint8_t status[2]);
int PDC_API pdc_cmd_0A00(pdc_channel *ch, const void *ref4, const void *list, uint32_t n, const void *data,
                         uint8_t status[2], void *out4);
int PDC_API pdc_cmd_0B00(pdc_channel *ch, uint16_t a, uint32_t n, const void *data, uint8_t status[2]);
int PDC_API pdc_cmd_0C00(pdc_channel *ch, uint16_t a, uint16_t b, uint16_t capacity, const void *list,
                         uint8_t status[2], void *out);
int PDC_API pdc_cmd_0D00(pdc_channel *ch, const void *ref4, uint16_t capacity, uint8_t status[2], void *out);
int PDC_API pdc_cmd_0E00(pdc_channel *ch, const void *ref4, const void *ref2, const void *raw8, uint16_t a,
                         uint16_t b, uint16_t capacity, uint8_t status[2], void *out, void *out8, void *out2);
int PDC_API pdc_cmd_0F00(pdc_channel *ch, const void *ref4, const void *raw4a, const void *raw4b, const void *list,
                         uint8_t status[2], void *out4);
int PDC_API pdc_cmd_1000(pdc_channel *ch, const void *ref4, const void *list, uint8_t status[2]);

/* Entry-list codec. */
typedef struct pdc_block {
    const void *data;
    uint32_t length;
} pdc_block;

/* Tag value kinds. */
#define PDC_TAG_RAW 0
#define PDC_TAG_U16 1
#define PDC_TAG_U32 2
#define PDC_TAG_UTF16 3

typedef struct pdc_tag_item {
    uint16_t tag;
    const void *value;
    uint32_t length;
    int32_t kind;
} pdc_tag_item;

typedef struct pdc_tag_slot {
    uint16_t tag;
    void *buffer;
    uint32_t received;
    uint32_t capacity;
    int32_t kind;
} pdc_tag_slot;

/* Total length of an entry list, and of a list of lists. The list is trusted
 * to be well formed (it is the caller's own or one pdc_receive accepted). */
uint32_t PDC_API pdc_list_length(const void *list);
uint32_t PDC_API pdc_lists_length(const void *lists);
/* The builders and the parser give a length of at most 2^31 - 1 bytes, or -1.
 * pdc_tlist_parse fills the slots of the tags it meets and gives the list's
 * length, terminator included; -1 for a malformed list, a value that does not
 * fit its slot, or a list longer than that. */
int32_t PDC_API pdc_list_build(const pdc_block *blocks, uint32_t count, void *out, uint32_t capacity);
int32_t PDC_API pdc_list_build_u16(const uint16_t *values, uint32_t count, void *out, uint32_t capacity);
int32_t PDC_API pdc_tlist_build(const pdc_tag_item *items, uint32_t count, void *out, uint32_t capacity);
int32_t PDC_API pdc_tlist_parse(pdc_tag_slot *slots, uint32_t count, const void *list, uint32_t size);
/* Walking a list entry by entry. Each walker copies what it found into out
 * and gives the address of the entry after it, to pass back as the list of
 * the next call with the size that is left. No address (NULL) ends the walk:
 * *received is 0 at the terminator and -1 on failure.
 *
 * pdc_list_next: copies the first entry's data; -1 when the entry is larger
 * than the capacity or runs past size, or size cannot hold a length.
 *
 * pdc_tlist_find: the first entry with the tag; its value's length in
 * *received (0 for an empty value, with an address). A list given at its
 * terminator (an empty list, or the end of a walk) gives NULL and 0. A tag a
 * non-empty list does not hold is not found: NULL and -1, as for a list that
 * is malformed before the tag is met (an entry too short for its tag, an
 * entry past size, no terminator inside size) and for a value larger than
 * the capacity. */
const void *PDC_API pdc_list_next(void *out, uint32_t capacity, int32_t *received, const void *list,
                                  uint32_t size);
const void *PDC_API pdc_tlist_find(uint16_t tag, void *out, uint32_t capacity, int32_t *received,
                                   const void *list, uint32_t size);
void PDC_API pdc_swap16(void *buffer, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif
