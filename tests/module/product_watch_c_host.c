/* A C host of the watch: IProductWatch's C method table reaches the slots
 * of the C++ interface. */
#define COBJMACROS
#include "module/product_identification.h"

/* Asks the plug-in for its watch through the C table, starts it, ends it and
 * releases it. Returns the first failure; E_UNEXPECTED when a second start
 * or an end without a watch does not answer as it should. */
HRESULT moska_c_host_watch(IProductIdentification *plugin, ProductWatchCallback callback, uint32_t context,
                           HRESULT (*whileWatching)(void))
{
    IProductWatch *watch = NULL;
    HRESULT hr = IProductIdentification_QueryInterface(plugin, &IID_IProductWatch, (void **)&watch);
    if (FAILED(hr))
        return hr;
    hr = IProductWatch_StartWatch(watch, callback, context);
    if (SUCCEEDED(hr) && IProductWatch_StartWatch(watch, callback, context) != E_UNEXPECTED)
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr))
        hr = whileWatching();
    if (IProductWatch_EndWatch(watch) != S_OK && SUCCEEDED(hr))
        hr = E_UNEXPECTED;
    if (IProductWatch_EndWatch(watch) != S_FALSE && SUCCEEDED(hr))
        hr = E_UNEXPECTED;
    IProductWatch_Release(watch);
    return hr;
}
