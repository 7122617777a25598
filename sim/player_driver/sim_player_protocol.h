/* Controls of the player driver double that tests use to script it and to
 * read back what it saw. Shared by the driver (C) and the tests (C++); the
 * codes sit above the player driver's own function numbers so they cannot
 * be mistaken for one of them. */
#ifndef SIM_PLAYER_PROTOCOL_H
#define SIM_PLAYER_PROTOCOL_H

#define SIM_PLAYER_CTL(fn) ((0x22u << 16) | ((fn) << 2))

/* Forget the log, the wire capture, queued and late replies and one-shot
 * faults; a pulled player is plugged in again. A player that holds requests
 * or has reads waiting is pulled first (they fail as on removal, and so do
 * the handles opened before). */
#define SIM_IOCTL_CLEAR      SIM_PLAYER_CTL(0x900u)
/* Queue one reply segment: the input bytes, returned by the next read(s). An
 * empty input queues an empty read. */
#define SIM_IOCTL_PUSH_REPLY SIM_PLAYER_CTL(0x901u)
/* Output: a ULONG record count, then as many sim_player_record as fit. */
#define SIM_IOCTL_GET_LOG    SIM_PLAYER_CTL(0x902u)
/* Output: every byte written to the device since the last clear (up to the
 * capture size). */
#define SIM_IOCTL_GET_WIRE   SIM_PLAYER_CTL(0x903u)
/* Input: sim_player_setting. */
#define SIM_IOCTL_SET        SIM_PLAYER_CTL(0x904u)
/* Output: a ULONG, the number of requests the player holds (see the stall
 * settings). */
#define SIM_IOCTL_HELD       SIM_PLAYER_CTL(0x905u)
/* Lets every held request go on as if it had never been held: a write takes
 * its bytes, a read answers from the replies queued by then. */
#define SIM_IOCTL_RELEASE    SIM_PLAYER_CTL(0x906u)
/* Output: a ULONG, the number of reads waiting for data (see
 * SIM_SET_READS_WAIT). */
#define SIM_IOCTL_WAITING    SIM_PLAYER_CTL(0x907u)

enum sim_player_record_kind {
    SIM_REC_CONTROL = 1,
    SIM_REC_WRITE = 2,
    SIM_REC_READ = 3
};

/* One operation the device received. For a control: code, input size, bytes
 * returned and the first input word. For a write: asked size, bytes taken and
 * the first data word. For a read: asked size and bytes returned. */
struct sim_player_record {
    unsigned long kind;
    unsigned long code;
    unsigned long size;
    unsigned long done;
    unsigned long value;
};

enum sim_player_setting_id {
    SIM_SET_CHUNK_LIMIT = 1,     /* value of control 0x222000 */
    SIM_SET_OPEN_CHECK = 2,      /* value of control 0x222004 */
    SIM_SET_FLAGS = 3,           /* value of control 0x222028 */
    SIM_SET_PARAM = 4,           /* the driver parameter, 0x222018 / 0x222024 */
    SIM_SET_ECHO = 5,            /* non-zero: each write of 8 bytes or more queues
                                    the reply 00 00 + data bytes 4..7 */
    SIM_SET_SHORT_WRITE_AT = 6,  /* the n-th write from now takes half its bytes */
    SIM_SET_FAIL_WRITE_AT = 7,   /* the n-th write from now fails */
    SIM_SET_FAIL_READ_AT = 8,    /* the n-th read from now fails */
    SIM_SET_FAIL_CONTROL = 9,    /* this player control code fails */
    SIM_SET_SHORT_CONTROL = 10,  /* this player control code returns 2 bytes */
    SIM_SET_GREETING_CHECK = 11, /* non-zero: a wrong greeting makes the open
                                    check report 0 */
    /* Removal. A pulled player fails every write, read and player control
     * with SIM_PLAYER_REMOVED_STATUS and cannot be opened; what it had queued
     * to answer is gone, and requests it held fail the same way. Plugged in
     * again it is a new device object: a handle opened before the removal
     * keeps failing so, and a new open works. The simulator's own controls
     * keep working on any handle. */
    SIM_SET_PULLED = 12,         /* non-zero: pull the player now; 0: plug it in
                                    again, as a new device: handles opened
                                    before the removal keep failing */
    SIM_SET_PULL_WRITE_AT = 13,  /* the n-th write from now finds the player pulled */
    SIM_SET_PULL_READ_AT = 14,   /* the n-th read from now finds the player pulled */
    /* A stalled request is held, neither failed nor answered, until the test
     * releases it (SIM_IOCTL_RELEASE) or pulls the player; it is cancelled if
     * its caller goes away. */
    SIM_SET_STALL_WRITE_AT = 15, /* the n-th write from now is held */
    SIM_SET_STALL_READ_AT = 16,  /* the n-th read from now is held */
    /* A driver as USB drivers commonly are. These three are the scenario's
     * (driver_reads_wait, driver_reply_delay_ms, driver_read_piece) until
     * set; a clear keeps them. */
    SIM_SET_READS_WAIT = 17,     /* non-zero: a read with nothing queued stays
                                    pending until data comes (a bulk-in read),
                                    the player is pulled or the read is
                                    cancelled; 0: it answers 0 bytes at once */
    SIM_SET_REPLY_DELAY_MS = 18, /* non-zero: an echo reply is queued this many
                                    milliseconds after its request, not inside
                                    the write */
    SIM_SET_READ_PIECE = 19      /* non-zero: a read returns at most this many
                                    bytes (one USB packet per read) */
};

struct sim_player_setting {
    unsigned long id;
    unsigned long value;
};

/* The greeting the double expects: the letters VLPD in memory order. */
#define SIM_PLAYER_GREETING 0x44504C56u

/* Status a failing write or read completes with (ERROR_GEN_FAILURE, 31, in user mode). */
#define SIM_PLAYER_FAIL_STATUS 0xC0000001L
/* Status of every request to a pulled player, STATUS_DEVICE_NOT_CONNECTED
 * (ERROR_DEVICE_NOT_CONNECTED, 1167, in user mode). Its interface is
 * disabled, so its path is unlinked: opening it fails with
 * ERROR_FILE_NOT_FOUND, as for a player never there, and programs watching
 * for the interface are told it left (and arrived, on a plug). */
#define SIM_PLAYER_REMOVED_STATUS 0xC000009DL

#endif
