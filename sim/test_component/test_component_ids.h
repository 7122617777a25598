// Class IDs served by the test component library (test_component.dll).
#pragma once
#include <windows.h>

// Two classes in one library, so that one library can back several objects.
// {7B1D3E20-0A4C-4F5E-9D61-2C3B4A5D6E01}
static const GUID CLSID_TestComponentAlpha = {
    0x7b1d3e20, 0x0a4c, 0x4f5e, {0x9d, 0x61, 0x2c, 0x3b, 0x4a, 0x5d, 0x6e, 0x01}};
// {7B1D3E20-0A4C-4F5E-9D61-2C3B4A5D6E02}
static const GUID CLSID_TestComponentBeta = {
    0x7b1d3e20, 0x0a4c, 0x4f5e, {0x9d, 0x61, 0x2c, 0x3b, 0x4a, 0x5d, 0x6e, 0x02}};

// The product identification plug-in without IProductExplanation
// (identification_only.dll).
// {7B1D3E20-0A4C-4F5E-9D61-2C3B4A5D6E10}
static const GUID CLSID_TestIdentificationOnly = {
    0x7b1d3e20, 0x0a4c, 0x4f5e, {0x9d, 0x61, 0x2c, 0x3b, 0x4a, 0x5d, 0x6e, 0x10}};

// The component that creates test components and frees unused libraries
// from its own entry points (reentrant_component.dll).
// {7B1D3E20-0A4C-4F5E-9D61-2C3B4A5D6E20}
static const GUID CLSID_TestReentrant = {
    0x7b1d3e20, 0x0a4c, 0x4f5e, {0x9d, 0x61, 0x2c, 0x3b, 0x4a, 0x5d, 0x6e, 0x20}};
