/* The decision header must compile as C, with the same layout checks. */
#include "enumeration/product_decision.h"
int moska_product_decision_c_size(void) { return (int)sizeof(ProductDecision); }
int moska_product_decision_c_reason(void) { return PRODUCT_REASON_MTP_PROTOCOL_1_FIRST; }
