// A media type without its parameters: the runtime records text files as "text/plain; charset=utf-8",
// which is still plain text.
export const mediaTypeEssence = (mediaType: string): string => mediaType.split(";", 1)[0]!.trim().toLowerCase();
