/* An engine library of the first interface: it answers its version and has
 * none of the later functions. */
__attribute__((visibility("default"))) int brivo_pdf_abi_version(void) { return 1; }
__attribute__((visibility("default"))) int brivo_pdf_init(void) { return 0; }
