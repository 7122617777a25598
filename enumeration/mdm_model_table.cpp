/*
 * Constant rows that RunMdmRoute tries on each listed device, passing matchName to ModelIs and, on
 * a match, the code bytes and reportedName to FillProductInfo.
 */
#include "enumeration/mdm_model_table.h"

namespace moska {

// The search goes on after a match, so a repeated matchName would report one device twice. Keep
// kMdmModelRowCount equal to the rows: missing ones would hold null names.
const MdmModelRow kMdmModelTable[kMdmModelRowCount] = {
    {"Vantrel Lumo Arden", "Vantrel Lumo Arden", {2, 46, 0, 2, 0, 0, 0, 30}},
    {"Vantrel Lumo Tessel", "Vantrel Lumo Tessel", {2, 51, 0, 2, 0, 0, 0, 91}},
    {"Vantrel Lumo Corso", "Vantrel Lumo Corso", {2, 50, 0, 2, 0, 0, 0, 254}},
    {"Vantrel Lumo Mira", "Vantrel Lumo Mira", {2, 38, 0, 2, 0, 0, 0, 115}},
    {"Vantrel Lumo ArdenHalo", "Lumo ArdenHalo", {2, 53, 0, 2, 0, 0, 0, 70}},
    {"ORVEN Cantor Lumo Brio", "ORVEN Cantor Lumo Brio", {2, 29, 0, 2, 0, 0, 0, 29}},
    {"Vantrel Lumo Corso Halo", "Lumo Corso Halo", {2, 55, 0, 2, 0, 0, 0, 77}},
    {"Vantrel Lumo Tessel:K", "Vantrel Lumo Tessel:K", {2, 57, 0, 2, 0, 0, 0, 61}},
    {"Vantrel LUMO Tessel:K (KLM-TR0417)", "Vantrel LUMO Tessel:K (KLM-TR0417)", {2, 63, 0, 2, 0, 0, 0, 32}},
    {"Vantrel LUMO Tessel R", "LUMO Tessel R", {2, 65, 0, 2, 0, 0, 0, 145}},
};

}  // namespace moska
