/* Stand-in for a player driver file: the plug-in only reads its version
 * resource, so it is a PE image with nothing but that. */
int __stdcall DriverFileEntry(void *module, unsigned long reason, void *reserved)
{
    (void)module;
    (void)reason;
    (void)reserved;
    return 1;
}
