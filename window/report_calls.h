// The print commands' use of the report form: create it owned by the main
// window, run the modal preview of one layout, close it. Kept apart from
// the window's own code, which sees nothing of the report platform.
#pragma once

#include <string>

namespace carvina {

class TComponent;

// The city layout (QuickRep1) over the owner window's Qry_Clientes.
void PreviewCityLayout(TComponent* owner);
// The client-list layout (QuickRep2) over the owner window's CS_Individual.
void PreviewClientListLayout(TComponent* owner);

}  // namespace carvina
