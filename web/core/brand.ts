/** The logo of the sign-in page and the sidebar (also the start page's icon). */
export const BRAND_LOGO_URL = '/notes_icon.png'
