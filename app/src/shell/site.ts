// Addresses of the product's own web site that the shell opens.
export const DOWNLOAD_PAGE_URL = 'https://quillory.app/download';
