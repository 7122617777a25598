/* The host's callback of a watch (IProductWatch) and what it is told.
 * Plain C so that C and C++ hosts can include it. */
#ifndef MOSKA_ENUMERATION_PRODUCT_WATCH_CALLBACK_H
#define MOSKA_ENUMERATION_PRODUCT_WATCH_CALLBACK_H

#include <stdint.h>

#include "enumeration/product_info.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ProductWatchCallback's change values. */
#define PRODUCT_WATCH_ARRIVAL 1u /* info: the player as the pass identifies it */
#define PRODUCT_WATCH_REMOVAL 2u /* info: a copy of the record its arrival gave */

/* Called on the watch's own thread, once per change, in the order the watch
 * learnt of them: a removal the platform reports at once, and for each look
 * at a route its removals before its arrivals. A player is one record of the pass (route, product code, name,
 * serial number, versions and language all alike): a player whose record
 * changes leaves and arrives anew. The record and its texts are valid only
 * during the call: copy what you keep. The callback must return normally
 * (no throw, no longjmp). It may call into the plug-in: run a pass, start or
 * end a watch of another object, end this watch, release the object. */
typedef void(__stdcall *ProductWatchCallback)(uint32_t change, const ProductInfo *info, uint32_t context);

#ifdef __cplusplus
}
#endif

#endif
