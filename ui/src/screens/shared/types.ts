/** The translation function that screens hand down to their stateless parts. */
export type Translate = (key: string, params?: Record<string, unknown>) => string;
