/* A C host of the plug-in: the public header must compile as C, and its C
 * method tables must reach the same slots as the C++ interface. */
#define COBJMACROS
#include "module/product_identification.h"

const CLSID *moska_c_host_plugin_class(void)
{
    return &CLSID_MOSKA;
}

/* Creates the plug-in through the factory, checks its count through the C
 * method table, enumerates and releases it. Returns the first failure, or
 * E_UNEXPECTED when a count is not what a fresh object has. */
HRESULT moska_c_host_enumerate(IClassFactory *factory, ProductCallback callback, uint32_t context)
{
    IProductIdentification *plugin = NULL;
    IUnknown *unknown = NULL;
    HRESULT hr = IClassFactory_CreateInstance(factory, NULL, &IID_IProductIdentification,
                                              (void **)&plugin);
    if (FAILED(hr))
        return hr;
    if (IProductIdentification_AddRef(plugin) != 2 || IProductIdentification_Release(plugin) != 1) {
        IProductIdentification_Release(plugin);
        return E_UNEXPECTED;
    }
    hr = IProductIdentification_QueryInterface(plugin, &IID_IUnknown, (void **)&unknown);
    if (SUCCEEDED(hr))
        IUnknown_Release(unknown);
    if (SUCCEEDED(hr))
        hr = IProductIdentification_EnumerateProducts(plugin, callback, context);
    if (IProductIdentification_Release(plugin) != 0 && SUCCEEDED(hr))
        hr = E_UNEXPECTED;
    return hr;
}
