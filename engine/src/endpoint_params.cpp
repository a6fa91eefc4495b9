// Bounded writing of the texts of an EndpointParams block.
#include <engine/endpoint_params.h>

#include <platform/gbk_text.h>

void SetParamText(char* field, std::size_t size, std::string_view text)
{
  GbkCopyBounded(field, size, text);
}
