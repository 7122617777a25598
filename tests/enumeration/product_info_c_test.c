/* The record header must compile as C, with the same layout checks. */
#include "enumeration/product_info.h"
int moska_product_info_c_size(void) { return (int)sizeof(ProductInfo); }
