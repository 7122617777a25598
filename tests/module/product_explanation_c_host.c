/* A C host of the explanation: the interface through its C method table,
 * reached from IProductIdentification and leading back to it. */
#define COBJMACROS
#include "module/product_identification.h"

/* Creates the plug-in, asks it for IProductExplanation, checks that both
 * interfaces lead to one IUnknown, explains and releases everything.
 * Returns the first failure, or E_UNEXPECTED when identity does not hold. */
HRESULT moska_c_host_explain(IClassFactory *factory, ProductCallback callback,
                             ProductDecisionCallback decisionCallback, uint32_t context)
{
    IProductIdentification *plugin = NULL, *back = NULL;
    IProductExplanation *explanation = NULL;
    IUnknown *fromPlugin = NULL, *fromExplanation = NULL;
    HRESULT hr = IClassFactory_CreateInstance(factory, NULL, &IID_IProductIdentification,
                                              (void **)&plugin);
    if (FAILED(hr))
        return hr;
    hr = IProductIdentification_QueryInterface(plugin, &IID_IProductExplanation,
                                               (void **)&explanation);
    if (SUCCEEDED(hr))
        hr = IProductExplanation_QueryInterface(explanation, &IID_IProductIdentification,
                                                (void **)&back);
    if (SUCCEEDED(hr))
        hr = IProductIdentification_QueryInterface(plugin, &IID_IUnknown, (void **)&fromPlugin);
    if (SUCCEEDED(hr))
        hr = IProductExplanation_QueryInterface(explanation, &IID_IUnknown,
                                                (void **)&fromExplanation);
    if (SUCCEEDED(hr) && (back != plugin || fromPlugin != fromExplanation))
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr))
        hr = IProductExplanation_ExplainProducts(explanation, callback, decisionCallback, context);
    if (fromExplanation)
        IUnknown_Release(fromExplanation);
    if (fromPlugin)
        IUnknown_Release(fromPlugin);
    if (back)
        IProductIdentification_Release(back);
    if (explanation)
        IProductExplanation_Release(explanation);
    if (IProductIdentification_Release(plugin) != 0 && SUCCEEDED(hr))
        hr = E_UNEXPECTED;
    return hr;
}
